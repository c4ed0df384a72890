/*
 * Prints the atlas of a results window to a PDF. The options come from a hook in the window's
 * dialogs when one is set, or else from a form whose combo boxes carry each option's value as item
 * data. A file name is asked for next. The pages are then drawn through a results server of their
 * own over the window's source data set, so the table's cursor stays where it is. A window-modal
 * progress dialog follows the atlas's page callback and lets the user cancel. A finished file goes
 * to a hook or to the desktop's URL opener.
 */
#include "app/AtlasDialog.h"

#include "app/InfoTableForm.h"
#include "app/VelaPlanoDistrital.h"
#include "datamodule/VelaDataModule.h"
#include "results/ResultadosServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

namespace {

struct TChoice {
    const char* Caption;
    const char* Value;
};
// Only the Caption is shown to the user; the Value of the chosen row is what Options passes on.
constexpr TChoice kTypes[] = {{"Primer lugar", "primero"},
                              {"Segundo lugar", "segundo"},
                              {"Tercer lugar", "tercero"},
                              {"Participación", "participacion"},
                              {"Margen de victoria", "margen"}};
constexpr TChoice kPapers[] = {
    {"A4", "A4"}, {"A3", "A3"}, {"Carta", "letter"}, {"Tabloide", "tabloid"}};

QComboBox* Combo(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

} // namespace

TAtlasDialog::TAtlasDialog(TInfoTableForm& form, const QString& plan) : QDialog(&form) {
    setObjectName(QStringLiteral("AtlasDialog"));
    setWindowTitle(QStringLiteral("Imprimir atlas"));
    auto* layout = new QFormLayout(this);
    FLevel = Combo(this, "cmbAtlasNivel");
    FLevel->addItem(QStringLiteral("Una página por distrito"), int(slDistrital));
    // The municipal level is offered only when the server has a field for it. The district item
    // always comes first, so it is the default choice.
    if (form.ResServerRef().FieldBySourceLevel(slMunicipal))
        FLevel->addItem(QStringLiteral("Una página por municipio"), int(slMunicipal));
    FType = Combo(this, "cmbAtlasMapa");
    for (const TChoice& t : kTypes)
        FType->addItem(QString::fromUtf8(t.Caption), QString::fromLatin1(t.Value));
    FPaper = Combo(this, "cmbAtlasPapel");
    for (const TChoice& p : kPapers)
        FPaper->addItem(QString::fromUtf8(p.Caption), QString::fromLatin1(p.Value));
    FEscalaFija = new QCheckBox(QStringLiteral("Escala fija (participación y margen)"), this);
    FEscalaFija->setObjectName(QStringLiteral("chkAtlasEscalaFija"));
    FEscalaFija->setChecked(true);
    FEscalaFija->setToolTip(
        QStringLiteral("Los mismos colores para todas las elecciones del mismo tipo"));
    layout->addRow(QStringLiteral("&Páginas:"), FLevel);
    layout->addRow(QStringLiteral("&Mapa:"), FType);
    layout->addRow(QStringLiteral("P&apel:"), FPaper);
    layout->addRow(QString(), FEscalaFija);
    layout->addRow(QStringLiteral("Plano distrital:"), new QLabel(plan, this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Imprimir"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

TAtlasOptions TAtlasDialog::Options() const {
    TAtlasOptions o;
    // The level was stored as an int in the item data, so it casts straight back to TSourceLevel.
    o.Level = static_cast<TSourceLevel>(FLevel->currentData().toInt());
    o.MapType = FType->currentData().toString().toStdString();
    // The paper size is filled into o.Paper from the chosen item's name, such as "letter".
    AtlasPaperByName(FPaper->currentData().toString().toStdString(), o.Paper);
    o.EscalaFija = FEscalaFija->isChecked();
    return o;
}

void ImprimirAtlas(TInfoTableForm& form) {
    TVelaDataMod& dm = form.DataModule();
    const int key = form.IndexKey();
    // The plan the window shows: its district names and layers are set up.
    const TReagregado* shown =
        form.Ui().PlanoDistrital ? form.Ui().PlanoDistrital->Reagregado() : nullptr;
    // With no plan chooser, or no plan chosen in it, the data module's plan for the election key
    // is used.
    const std::string plan = shown ? shown->Plano : dm.DistrictPlan(key);
    TAtlasOptions options;
    TResultsDialogs& dialogs = form.Dialogs();
    // A set hook replaces the dialog entirely; a false answer from it ends the action just as
    // Cancel does.
    if (dialogs.OnAskAtlasOptions) {
        if (!dialogs.OnAskAtlasOptions(options)) return;
    } else {
        TAtlasDialog dialog(form, QString::fromStdString(plan));
        if (dialog.exec() != QDialog::Accepted) return;
        options = dialog.Options();
    }
    // The hook gets the filter as "caption|pattern". QFileDialog below is given the same filter in
    // Qt's own form.
    const QString filter = QStringLiteral("Documento PDF (*.pdf)|*.pdf");
    QString name;
    if (dialogs.OnAskSaveFileName) {
        name = dialogs.OnAskSaveFileName(QStringLiteral("pdf"), filter);
    } else {
        name = QFileDialog::getSaveFileName(&form, QStringLiteral("Guardar atlas"), QString(),
                                            QStringLiteral("Documento PDF (*.pdf)"));
        // ".pdf" is added only when the typed name has no extension at all; any other extension is
        // kept. A name that comes from the hook is never changed.
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".pdf");
    }
    // An empty name, from either path, means the user cancelled, and nothing is written.
    if (name.isEmpty()) return;

    // A cursor of its own on the rows the window shows: the table's stays put.
    TOvdaResultadosServer server;
    server.SetColumnasList(&dm.colListGlobalDefs);
    server.SetSourceDataSet(form.ResServerRef().SourceDataSet());
    server.Open();
    // The group is set after Open, in the same order SetActiveDataSet uses for the window's own
    // server.
    server.SetResultadosGroup(dm.GetGrupo(key));
    TAtlas atlas(dm, server, key, plan, options);

    QProgressDialog progress(QStringLiteral("Dibujando el atlas…"), QStringLiteral("Cancelar"), 0,
                             atlas.PageCount(), &form);
    progress.setObjectName(QStringLiteral("AtlasProgress"));
    progress.setWindowTitle(QStringLiteral("Imprimir atlas"));
    progress.setWindowModality(Qt::WindowModal);
    // The dialog stays hidden when drawing ends within half a second.
    progress.setMinimumDuration(500);
    // The hook can adjust or drive the dialog before any page is drawn.
    if (dialogs.OnPrepareAtlasProgress) dialogs.OnPrepareAtlasProgress(progress);
    const bool written = atlas.Write(name.toStdString(), [&progress](int done, int total) {
        progress.setMaximum(total);
        progress.setLabelText(QStringLiteral("Página %1 de %2…").arg(done).arg(total));
        progress.setValue(done);
        // A false return asks Write to stop, so the cancel button is checked each time the atlas
        // reports a page.
        return !progress.wasCanceled();
    });
    // reset hides the dialog before any viewer opens.
    progress.reset();
    // A file that was not written, because drawing was cancelled or failed without raising, is
    // never opened.
    if (!written) return;
    if (dialogs.OnOpenDocument)
        dialogs.OnOpenDocument(name);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(name)); // nothing happens without a viewer
}
