// "Agregar elección…": the dialog lists a file's problems and adds nothing;
// with a clean file the election joins the catalogue and the side menu at
// once and opens. With VELAMAR_SHOTS_DIR set the two moments are pictured.
#include "AppTestSupport.h"
#include "TestSupport.h"
#include "app/SideBar.h"
#include "app/VelaAgregarEleccion.h"
#include "app/VelaMenuFrame.h"
#include "presentation/OvdaImageList.h"
#include "presentation/ResultadosModel.h"
#include "presentation/ResultadosVirtualTree.h"
#include "storage/DataValues.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The first rows of an election's results as its raw CSV, with edits.
std::string ResultsCsv(TVelaDataMod& dm, int year, const std::string& tipo, int rows) {
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetAnioAsInt(-1) == year && dm.GetTipo(-1) == tipo) break;
    TSuperClientDataSet* ds = dm.GetClientDataSet(dm.GetNombreTabla(-1));
    TMemoryStream csv;
    ds->ExportToCSV(csv);
    const std::vector<std::string> lines = dsutil::SplitLines(csv.Bytes());
    std::string text;
    for (int i = 0; i <= rows; ++i)
        text += lines[static_cast<size_t>(i)] + "\n";
    return text;
}

void Save(const std::string& file, const std::string& text) {
    TMemoryStream m;
    m.Bytes() = text;
    m.SaveToFile(file);
}

void Shot(QWidget& widget, const char* name) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    if (out.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(out));
    widget.grab().save(QString::fromLocal8Bit(out) + "/" + name);
}

} // namespace

TEST(AgregarEleccion, ListsProblemsThenAddsTheElectionToTheSideMenu) {
    TestApplication();
    TTempFolder tmp;
    const std::string added = (tmp.Path() / "agregadas").string();
    auto dm = SampleDataModule();
    TPageLog log;
    TMainFormSetup setup = RecordingSetup(*dm, log);
    setup.AddedFolder = added;
    TVelamarMainForm form(*dm, std::move(setup));
    form.resize(1100, 720);
    form.show();
    form.sFrBarMainMenu->SetAnimation(false);
    ASSERT_TRUE(form.mniAgregarEleccion->isVisible());
    EXPECT_EQ(form.mniAgregarEleccion->text(), QStringLiteral("A&gregar elección…"));

    // Three stations of 2011 with a negative count and a column nobody knows.
    std::vector<std::string> lines = dsutil::SplitLines(ResultsCsv(*dm, 2011, "LOG", 3));
    lines[0] += ",\"MORADO\"";
    for (size_t i = 1; i < lines.size(); ++i)
        lines[i] += ",\"1\"";
    // The second station's null votes (the cell before the new one) negative.
    const size_t nulos = lines[2].rfind(",\"", lines[2].rfind(",\"") - 1);
    lines[2] = lines[2].substr(0, nulos) + ",\"-7\",\"1\"";
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    Save(tmp.File("malo.csv"), text);

    TAgregarEleccionForm dialog(*dm, added, &form);
    int addedKey = 0;
    QObject::connect(&dialog, &TAgregarEleccionForm::OnAdded, &form, [&](int key) {
        addedKey = key;
        form.AddElectionToMenu(key);
    });
    dialog.edtResultados->setText(QString::fromStdString(tmp.File("malo.csv")));
    dialog.cbxTipo->setCurrentIndex(dialog.cbxTipo->findData(QStringLiteral("gobernador")));
    dialog.spnAnio->setValue(2013);
    dialog.edtDescripcion->setText(QStringLiteral("Gobernador 2013 (muestra)"));
    dialog.show();
    EXPECT_EQ(dialog.Revisar(true), 0);
    ASSERT_GE(dialog.grdProblemas->rowCount(), 2);
    EXPECT_EQ(dialog.grdProblemas->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.grdProblemas->item(0, 1)->text(), QStringLiteral("MORADO"));
    EXPECT_TRUE(
        dialog.grdProblemas->item(0, 2)->text().startsWith(QStringLiteral("Columna desconocida")));
    EXPECT_TRUE(dialog.lblEstado->text().contains(QStringLiteral("no se agregó nada")));
    EXPECT_FALSE(fs::exists(added));
    Shot(dialog, "agregar-eleccion-problemas.png");

    // Clean, with a party of its own that leads the table.
    lines = dsutil::SplitLines(ResultsCsv(*dm, 2011, "LOG", 400));
    text = lines[0] + ",\"NUEVO\"\n";
    for (size_t i = 1; i < lines.size(); ++i)
        text += lines[i] + ",\"2\"\n";
    Save(tmp.File("bueno.csv"), text);
    Save(tmp.File("partidos.csv"), "acronimo,nombre,color\nNUEVO,Partido Nuevo,#1A2B3C\n");
    dialog.edtResultados->setText(QString::fromStdString(tmp.File("bueno.csv")));
    dialog.edtPartidos->setText(QString::fromStdString(tmp.File("partidos.csv")));
    dialog.edtOrden->setText(QStringLiteral("NUEVO"));
    // The program looks for added emblems where it adds elections; here that
    // is the test's folder.
    TOvdaImageList::Emblems().AddFolder(added);
    const int key = dialog.Revisar(true);
    ASSERT_GT(key, 0) << dialog.lblEstado->text().toStdString();
    EXPECT_EQ(key, addedKey);
    EXPECT_EQ(dialog.grdProblemas->rowCount(), 0);
    dialog.hide();

    // The year is new: an item of its own, below 2012, opened, its button live.
    TsMyTitleItem* item = nullptr;
    for (TSideBarItem* i : form.sFrBarMainMenu->Items())
        if (i->Caption() == QStringLiteral("Resultados electorales 2013"))
            item = qobject_cast<TsMyTitleItem*>(i);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsOpen());
    auto* frame = qobject_cast<TEleccionFrame*>(item->Frame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Buttons().size(), 1u);
    EXPECT_EQ(frame->Buttons()[0]->text(), QStringLiteral("Gobernador 2013 (muestra)"));
    QTest::mouseClick(frame->Buttons()[0], Qt::LeftButton);
    ASSERT_EQ(log.ResultsCreated, 1) << log.Errors.join(QStringLiteral("\n")).toStdString();
    ASSERT_TRUE(log.Errors.isEmpty()) << log.Errors.join(QStringLiteral("\n")).toStdString();
    auto* page = form.Page(form.sPageCtlContainer->currentIndex());
    auto* results = qobject_cast<TInfoTableForm*>(page->ResultsForm.data());
    ASSERT_NE(results, nullptr);
    while (results->WalkRunning())
        QCoreApplication::processEvents();
    form.sFrBarMainMenu->ensureWidgetVisible(frame);
    QTest::qWait(50);
    Shot(form, "agregar-eleccion-menu.png");

    // The new party's column is headed with its emblem: its shape in its colour.
    TOvdaResultadosVirtualDrawTree* tree = results->Ui().ResDataTree;
    ASSERT_NE(tree, nullptr);
    auto* model = qobject_cast<TOvdaResultadosModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    int nuevo = -1;
    for (int c = 0; c < model->ColumnCount(); ++c)
        if (model->Column(c).Descriptor && model->Column(c).Descriptor->Nombre() == "NUEVO")
            nuevo = c;
    ASSERT_GE(nuevo, 0);
    const QImage emblem =
        model->headerData(nuevo, Qt::Horizontal, Qt::DecorationRole).value<QImage>();
    ASSERT_EQ(emblem.size(), QSize(TOvdaImageList::kSize, TOvdaImageList::kSize));
    int filled = 0;
    for (int y = 0; y < emblem.height(); ++y)
        for (int x = 0; x < emblem.width(); ++x)
            filled += emblem.pixelColor(x, y) == QColor(0x1A, 0x2B, 0x3C);
    EXPECT_GE(filled, 100);

    // A second election of the same year joins the item that is there; the
    // party is known by now.
    dialog.edtPartidos->clear();
    dialog.edtDescripcion->setText(QStringLiteral("Gobernador 2013 (segunda)"));
    ASSERT_GT(dialog.Revisar(true), key);
    EXPECT_EQ(frame->Buttons().size(), 2u);
}
