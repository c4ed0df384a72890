// "Plano distrital" in the results window: the election's own plan first,
// then the others of its kind; another plan puts the table and the map in
// that plan's districts and the method in the title (which heads printouts
// and workbooks); the own plan brings the election's file back.
#include "AppTestSupport.h"

#include "TestSupport.h"
#include "app/IVelaMapa.h"
#include "app/InfoTableForm.h"
#include "app/VelaMapaFrame.h"
#include "app/VelaMapaHost.h"
#include "app/VelaPlanoDistrital.h"
#include "datamodule/VelaPlanos.h"
#include "presentation/ResultadosVirtualTree.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Districts the server's rows name, each once.
std::set<int64_t> Districts(TOvdaResultadosServer& server) {
    std::set<int64_t> out;
    TField& d = server.FieldByName("Distrito");
    for (server.First(); !server.Eof(); server.Next())
        out.insert(d.AsInteger());
    return out;
}

TEST(PlanoDistrital, ShowsTheElectionInAnotherPlansDistricts) {
    if (!std::filesystem::exists(SampleDir() + "/config.xml")) NO_SAMPLE_DATA();
    TestApplication();
    auto dm = SampleDataModule();
    int key = -1;
    for (const TCatalogueEntry& e : dm->ElectionsOfKind(teGobernador))
        if (e.Anio == 1999) key = e.Key;
    ASSERT_GE(key, 0);
    TInfoTableForm form(*dm, nullptr, VelaMapaFrameFactory());
    const QString caption = QStringLiteral("Gobernador, 1999");
    form.InitializeMe(dm->GetNombreTabla(key), {}, key, caption);
    QComboBox& plans = *form.Ui().PlanoDistrital->Combo();
    ASSERT_EQ(plans.count(), 3);
    EXPECT_EQ(plans.itemText(0), QStringLiteral("LOC1980"));
    EXPECT_EQ(plans.itemText(2), QStringLiteral("LOC2001"));
    EXPECT_EQ(Districts(form.ResServerRef()).size(), 18u);
    auto* frame = qobject_cast<TVelaMapaFrame*>(form.Mapa()->Widget());
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(form.Mapa()->MapPicture().isNull());
    EXPECT_FALSE(frame->Map().HasLevel(slDistrital)); // the plan of 1980 has no district layer, ...

    form.Ui().PlanoDistrital->Select(QStringLiteral("LOC2001"));
    ASSERT_NE(form.Ui().PlanoDistrital->Reagregado(), nullptr);
    EXPECT_EQ(Districts(form.ResServerRef()).size(), 24u);
    EXPECT_TRUE(form.windowTitle().contains(
        QStringLiteral("Calculado por secciones con los distritos del plano LOC2001")));
    EXPECT_TRUE(form.windowTitle().contains(QStringLiteral("Estimado")));
    form.SetResultTabIndex(tbCartografia);
    EXPECT_FALSE(form.Mapa()->MapPicture().isNull());
    EXPECT_TRUE(frame->Map().HasLevel(slDistrital)); // ... the plan of 2001 has
    const TOvdaColumnasItem* distrito = dm->colListGlobalDefs.GetOvdaColumnasByName("Distrito");
    ASSERT_NE(distrito, nullptr);
    EXPECT_EQ(distrito->LookupList()[4], "Distrito 4. Quenara de los Altos (estimado)");

    form.Ui().PlanoDistrital->Select(QStringLiteral("LOC1980"));
    EXPECT_EQ(form.Ui().PlanoDistrital->Reagregado(), nullptr);
    EXPECT_EQ(form.ActiveDataSet(), dm->GetClientDataSet(dm->GetNombreTabla(key)));
    EXPECT_EQ(Districts(form.ResServerRef()).size(), 18u);
    EXPECT_EQ(form.windowTitle(), caption);
    EXPECT_EQ(plans.count(), 3);
    EXPECT_FALSE(form.Mapa()->MapPicture().isNull());
    EXPECT_FALSE(frame->Map().HasLevel(slDistrital));
}

// The first row under node whose level text contains text, its children built.
TResultadosNode* RowNamed(TOvdaResultadosVirtualDrawTree& tree, TResultadosNode* node,
                          const QString& text) {
    tree.InitDataNode(node);
    for (int i = 0; i < node->Count(); ++i) {
        TResultadosNode& child = node->Child(i);
        if (tree.Model().LevelText(&child).contains(text)) return &child;
    }
    return nullptr;
}

int GovernorKey(TVelaDataMod& dm, int year) {
    for (const TCatalogueEntry& e : dm.ElectionsOfKind(teGobernador))
        if (e.Anio == year) return e.Key;
    return -1;
}

// Going back to the own plan puts the election's file back in place: the
// rows opened and the one selected stay, as on the way to another plan, and
// the other plan's layer clones go once the map drew without them, or with
// the window. Split sections are marked, with a tool tip that says why.
TEST(PlanoDistrital, SwitchesInPlaceMarksSplitSectionsAndLetsTheOtherPlansLayersGo) {
    if (!std::filesystem::exists(SampleDir() + "/config.xml")) NO_SAMPLE_DATA();
    TestApplication();
    auto dm = SampleDataModule();
    const int key = GovernorKey(*dm, 1999);
    ASSERT_GE(key, 0);
    size_t ownClones = 0;
    {
        TInfoTableForm form(*dm, nullptr, VelaMapaFrameFactory());
        const QString caption = QStringLiteral("Gobernador, 1999");
        form.InitializeMe(dm->GetNombreTabla(key), {}, key, caption);
        form.SetResultTabIndex(tbCartografia);
        ownClones = dm->ShapeCloneSets();
        TOvdaResultadosVirtualDrawTree& tree = *form.Ui().ResDataTree;
        // District 2 open and selected: both plans number one.
        const auto districtNumber = [&](const TResultadosNode* n) {
            tree.JumpToSourceRecord(n);
            return form.ResServerRef().FieldByName("Distrito").AsInteger();
        };
        TResultadosNode* root = tree.StateRootNode();
        tree.InitDataNode(root);
        TResultadosNode* district = nullptr;
        for (int i = 0; i < root->Count() && !district; ++i)
            if (districtNumber(&root->Child(i)) == 2) district = &root->Child(i);
        ASSERT_NE(district, nullptr);
        tree.SetExpanded(district, true);
        tree.setCurrentIndex(tree.Model().IndexOf(district));
        const auto expect = [&](const char* what) {
            SCOPED_TRACE(what);
            const TResultadosNode* current = tree.Model().NodeOf(tree.currentIndex());
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(current->Parent, tree.StateRootNode());
            EXPECT_EQ(districtNumber(current), 2);
            EXPECT_TRUE(current->Expanded());
            EXPECT_TRUE(tree.StateRootNode()->Expanded());
        };
        form.Ui().PlanoDistrital->Select(QStringLiteral("LOC2001"));
        const TReagregado* r = form.Ui().PlanoDistrital->Reagregado();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(dm->ShapeCloneSets(), ownClones + 1);
        expect("in the plan of 2001");

        // A split section: its row says "estimado" and its tool tip why;
        // a whole one says neither.
        ASSERT_TRUE(r->HayEstimados());
        const int split = *r->SeccionesEstimadas.begin();
        const TPlanosSeccionales& planos = *dm->PlanosSeccionales();
        TResultadosNode* d =
            RowNamed(tree, tree.StateRootNode(),
                     QStringLiteral("Distrito %1.").arg(planos.DistritoDe("LOC2001", split)));
        ASSERT_NE(d, nullptr);
        tree.InitDataNode(d);
        TResultadosNode* m = nullptr;
        for (int i = 0; i < d->Count() && !m; ++i) {
            tree.JumpToSourceRecord(&d->Child(i));
            if (form.ResServerRef().FieldByName("Municipio").AsInteger() ==
                planos.MunicipioDe("LOC2001", split))
                m = &d->Child(i);
        }
        ASSERT_NE(m, nullptr);
        const QString splitText = QStringLiteral("Sección %1 (estimado)").arg(split);
        TResultadosNode* section = RowNamed(tree, m, splitText);
        ASSERT_NE(section, nullptr);
        EXPECT_TRUE(form.Ui()
                        .PlanoDistrital->EstimadoHint(tree.Model().IndexOf(section))
                        .startsWith(QStringLiteral("Estimado: la sección se formó")));
        TResultadosNode* whole = nullptr;
        for (int i = 0; i < m->Count() && !whole; ++i)
            if (!tree.Model().LevelText(&m->Child(i)).contains(QStringLiteral("estimado")))
                whole = &m->Child(i);
        ASSERT_NE(whole, nullptr);
        EXPECT_TRUE(form.Ui().PlanoDistrital->EstimadoHint(tree.Model().IndexOf(whole)).isEmpty());
        // The table's CSV ends with the method, its workbook carries it too.
        const TTempFolder folder;
        form.SetResultTabIndex(tbNumerico);
        form.actExportExecute(QString::fromStdString(folder.File("t.csv")));
        const std::string csv = FileBytes(folder.File("t.csv"));
        const size_t note = csv.rfind(r->Nota());
        ASSERT_NE(note, std::string::npos);
        EXPECT_EQ(csv.find("\r\n", note), csv.size() - 2) << "the last line";
        form.actExportExecute(QString::fromStdString(folder.File("t.xml")));
        EXPECT_NE(FileBytes(folder.File("t.xml")).find(r->Nota()), std::string::npos);
        form.SetResultTabIndex(tbCartografia);
        // Another window made active takes the names; coming back brings the marks.
        dm->SetActiveResultsKey(GovernorKey(*dm, 2005));
        EXPECT_FALSE(tree.Model().LevelText(section).contains(QStringLiteral("estimado")));
        form.SelectAsActiveResults();
        EXPECT_EQ(tree.Model().LevelText(section), splitText);
        expect("in the plan of 2001, later");

        form.Ui().PlanoDistrital->Select(QStringLiteral("LOC1980"));
        EXPECT_EQ(form.ActiveDataSet(), dm->GetClientDataSet(dm->GetNombreTabla(key)));
        EXPECT_EQ(form.windowTitle(), caption);
        EXPECT_FALSE(form.Ui().sLblFXTitulo->text().contains(QStringLiteral("Calculado")));
        expect("back in its own plan");
        // Drawn again in its own plan, the map has let the plan of 2001 go.
        EXPECT_EQ(dm->ShapeCloneSets(), ownClones);

        // With the window, another plan's layers go too.
        form.Ui().PlanoDistrital->Select(QStringLiteral("LOC2001"));
        EXPECT_EQ(dm->ShapeCloneSets(), ownClones + 1);
    }
    EXPECT_EQ(dm->ShapeCloneSets(), ownClones);
}

} // namespace
