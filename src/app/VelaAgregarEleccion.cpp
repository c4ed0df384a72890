/*
 * Builds the dialog that collects the fields of a new election and reports what TAgregarEleccion
 * makes of them. Both action buttons end in Revisar. With write false it only checks the fields
 * and fills the problems table and the status line. With write true it also writes the election
 * into FFolder when the check is correct, merges that folder into the data module and emits
 * OnAdded. The dialog accepts only when Revisar answers a nonzero key, so a failed check leaves it
 * open with the problems listed.
 */
#include "app/VelaAgregarEleccion.h"

#include "datamodule/AgregarEleccion.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/WaitCursor.h"
#include "render/PartyEmblem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

// Lays out the form's rows, the problems table under them and the button row; the two file rows
// share one helper so each gets a browse button.
TAgregarEleccionForm::TAgregarEleccionForm(TVelaDataMod& dataModule, std::string folder,
                                           QWidget* parent)
    : QDialog(parent), FData(dataModule), FFolder(std::move(folder)) {
    setObjectName(QStringLiteral("AgregarEleccionForm"));
    setWindowTitle(QStringLiteral("Agregar elección"));
    resize(720, 520);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // The edit is made into the member passed by reference, so edtResultados and edtPartidos are
    // set once each call returns.
    auto fileRow = [this, form](const QString& label, QLineEdit*& edit, const QString& title) {
        auto* row = new QHBoxLayout;
        edit = new QLineEdit(this);
        auto* browse = new QPushButton(QStringLiteral("Examinar…"), this);
        row->addWidget(edit, 1);
        row->addWidget(browse);
        // A row of a layout gets no buddy of its own: the label needs one for its mnemonic.
        auto* caption = new QLabel(label, this);
        caption->setBuddy(edit);
        form->addRow(caption, row);
        // The click handler keeps this pointer. A cancelled file dialog answers an empty name and
        // leaves the typed text as it was.
        QLineEdit* target = edit;
        connect(browse, &QPushButton::clicked, this, [this, target, title] {
            const QString file = Browse(title);
            if (!file.isEmpty()) target->setText(file);
        });
    };
    fileRow(QStringLiteral("&Resultados:"), edtResultados,
            QStringLiteral("Resultados de la elección"));
    cbxTipo = new QComboBox(this);
    const QStringList captions{
        QStringLiteral("Ayuntamientos"),       QStringLiteral("Diputados locales"),
        QStringLiteral("Diputados federales"), QStringLiteral("Gobernador"),
        QStringLiteral("Presidente"),          QStringLiteral("Senadores")};
    // Each item's data is the type word Revisar reads back through currentData; the captions are
    // paired with the words by position, so both lists must keep the same order.
    for (size_t i = 0; i < PalabrasDeTipo().size(); ++i)
        cbxTipo->addItem(captions[static_cast<int>(i)],
                         QString::fromStdString(PalabrasDeTipo()[i]));
    form->addRow(QStringLiteral("&Tipo:"), cbxTipo);
    spnAnio = new QSpinBox(this);
    // Years 1900 to 2999, starting at the current one.
    spnAnio->setRange(1900, 2999);
    spnAnio->setValue(QDate::currentDate().year());
    form->addRow(QStringLiteral("&Año:"), spnAnio);
    chkExtraordinaria = new QCheckBox(QStringLiteral("Elección e&xtraordinaria"), this);
    // An empty label: the check box carries its own text and mnemonic.
    form->addRow(QString(), chkExtraordinaria);
    edtDescripcion = new QLineEdit(this);
    edtDescripcion->setMaxLength(40);
    form->addRow(QStringLiteral("D&escripción:"), edtDescripcion);
    edtPlano = new QLineEdit(this);
    edtPlano->setMaxLength(10);
    edtPlano->setPlaceholderText(QStringLiteral("el de su tipo y año"));
    form->addRow(QStringLiteral("&Plano:"), edtPlano);
    fileRow(QStringLiteral("Partidos &nuevos:"), edtPartidos,
            QStringLiteral("Partidos nuevos (acrónimo, nombre, color)"));
    edtComentarios = new QLineEdit(this);
    form->addRow(QStringLiteral("C&omentarios:"), edtComentarios);
    edtOrden = new QLineEdit(this);
    edtOrden->setMaxLength(60);
    edtOrden->setPlaceholderText(QStringLiteral("las tres con más votos"));
    form->addRow(QStringLiteral("Or&den de columnas:"), edtOrden);

    // Three read-only columns (line, column, message), chosen a whole row at a time.
    grdProblemas = new QTableWidget(0, 3, this);
    grdProblemas->setObjectName(QStringLiteral("grdProblemas"));
    grdProblemas->setHorizontalHeaderLabels(
        {QStringLiteral("Línea"), QStringLiteral("Columna"), QStringLiteral("Problema")});
    grdProblemas->horizontalHeader()->setStretchLastSection(true);
    grdProblemas->verticalHeader()->hide();
    grdProblemas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdProblemas->setTabKeyNavigation(false); // the arrows move in it, Tab leaves it
    grdProblemas->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdProblemas->setColumnWidth(0, 60);
    grdProblemas->setColumnWidth(1, 110);
    layout->addWidget(grdProblemas, 1);
    lblEstado = new QLabel(this);
    lblEstado->setWordWrap(true);
    layout->addWidget(lblEstado);

    auto* buttons = new QDialogButtonBox(this);
    btnRevisar = buttons->addButton(QStringLiteral("Re&visar"), QDialogButtonBox::ActionRole);
    btnAgregar = buttons->addButton(QStringLiteral("A&gregar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Cerrar"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(btnRevisar, &QPushButton::clicked, this, [this] { Revisar(false); });
    // accept runs only on a nonzero key; a failed check or a failed write keeps the dialog open.
    connect(btnAgregar, &QPushButton::clicked, this, [this] {
        if (Revisar(true)) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString TAgregarEleccionForm::Browse(const QString& title) {
    return QFileDialog::getOpenFileName(
        this, title, QString(),
        QStringLiteral("Resultados (*.csv *.txt *.dbf *.xml *.xls);;Todos los archivos (*)"));
}

// Every run reads all the fields afresh, so a check reflects exactly what is on screen when the
// button is pressed.
int TAgregarEleccionForm::Revisar(bool write) {
    TWaitCursor wait;
    TEleccionNueva e;
    e.Resultados = edtResultados->text().toStdString();
    e.Tipo = cbxTipo->currentData().toString().toStdString();
    e.Anio = spnAnio->value();
    e.Extraordinaria = chkExtraordinaria->isChecked();
    // Description, map and party file are trimmed; the results file and the comments go as typed.
    e.Descripcion = edtDescripcion->text().trimmed().toStdString();
    e.Plano = edtPlano->text().trimmed().toStdString();
    e.Partidos = edtPartidos->text().trimmed().toStdString();
    e.Comentarios = edtComentarios->text().toStdString();
    // Every space is removed from the column order, so "A, B , C" reaches the check as "A,B,C".
    e.Orden = edtOrden->text().remove(QLatin1Char(' ')).toStdString();
    TAgregarEleccion check(FData, e);

    // The table is emptied first: it shows only the latest run's problems.
    grdProblemas->setRowCount(0);
    auto addRow = [this](const QString& line, const QString& column, const QString& message) {
        const int row = grdProblemas->rowCount();
        grdProblemas->insertRow(row);
        grdProblemas->setItem(row, 0, new QTableWidgetItem(line));
        grdProblemas->setItem(row, 1, new QTableWidgetItem(column));
        grdProblemas->setItem(row, 2, new QTableWidgetItem(message));
        // The message is repeated as a tooltip for when it is wider than its column.
        grdProblemas->item(row, 2)->setToolTip(message);
    };
    // A line of 0 or less leaves the line cell empty, for problems that belong to no line of the
    // file.
    for (const TProblema& p : check.Problemas())
        addRow(p.Linea > 0 ? QString::number(p.Linea) : QString(),
               QString::fromStdString(p.Columna), QString::fromStdString(p.Mensaje));
    // The check may list fewer problems than it counted: with 120 counted and 100 listed, one more
    // row reads "… y 20 problemas más".
    if (check.ProblemCount() > check.Problemas().size())
        addRow(QString(), QString(),
               QStringLiteral("… y %1 problemas más")
                   .arg(check.ProblemCount() - check.Problemas().size()));
    grdProblemas->resizeRowsToContents();

    // Once the file's format is known the status begins with it and the row count, e.g. "CSV, 350
    // filas. "; otherwise it begins empty.
    const QString read = check.Formato().empty() ? QString()
                                                 : QStringLiteral("%1, %2 filas. ")
                                                       .arg(QString::fromStdString(check.Formato()))
                                                       .arg(check.Filas());
    // The status names the count with the right word: "1 problema", "3 problemas".
    if (!check.Correcta()) {
        lblEstado->setText(read + QStringLiteral("%1 %2; no se agregó nada.")
                                      .arg(check.ProblemCount())
                                      .arg(check.ProblemCount() == 1
                                               ? QStringLiteral("problema")
                                               : QStringLiteral("problemas")));
        return 0;
    }
    // A clean check without write answers 0 as well: only a write gives a key.
    if (!write) {
        lblEstado->setText(read + QStringLiteral("Sin problemas."));
        return 0;
    }
    // A failed write leaves the folder as it was and reaches the program's
    // handler with its message.
    check.DibujarEmblema = PartyEmblemPng;
    // Escribir answers the key of the new election; the emblem drawer is set on the check just
    // before it.
    const int key = check.Escribir(FFolder);
    // Merged only after a write that returned, so the catalogue gains the election before OnAdded
    // tells anyone of it.
    FData.MergeAddedFolder(FFolder);
    lblEstado->setText(read + QStringLiteral("Elección agregada."));
    emit OnAdded(key);
    return key;
}
