// "Agregar elección…": the dialog that adds an election from the results
// file a user has, with the fields of velamar-data add-election. It runs the
// same checks (datamodule/AgregarEleccion.h), lists the problems by line and
// column, and when the file is clean writes the election into the folder of
// added elections and merges it into the catalogue at once.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TVelaDataMod;

class TAgregarEleccionForm : public QDialog {
    Q_OBJECT
public:
    // The data module outlives the dialog; folder is where elections go.
    TAgregarEleccionForm(TVelaDataMod& dataModule, std::string folder, QWidget* parent = nullptr);

    QLineEdit *edtResultados, *edtDescripcion, *edtPlano, *edtPartidos, *edtComentarios, *edtOrden;
    QComboBox* cbxTipo;
    QSpinBox* spnAnio;
    QCheckBox* chkExtraordinaria;
    QTableWidget* grdProblemas; // line, column, message
    QLabel* lblEstado;
    QPushButton *btnRevisar, *btnAgregar;

    // Checks the fields and the files; with write, adds the election when
    // they are clean. Answers the new election's key, or 0.
    int Revisar(bool write);

signals:
    // The election of key is in the catalogue.
    void OnAdded(int key);

private:
    QString Browse(const QString& title);
    TVelaDataMod& FData;
    std::string FFolder;
};
