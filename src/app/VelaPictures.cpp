#include "app/VelaPictures.h"

#include <QFile>

namespace {

// The icon of its file; QIcon adds the file's "@2x" twin, so that a screen
// scaled by two draws the icon from pixels of its own.
QIcon Picture(const QString& name) {
    const QString path = QStringLiteral(":/pictures/") + name + QStringLiteral(".png");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace

QIcon LocFedImage(int index) {
    return Picture(QStringLiteral("locfed%1").arg(index));
}
QIcon TipoElecImage(int index) {
    return Picture(QStringLiteral("tipoelec%1").arg(index));
}

int TipoElecImageIndex(TTipoEleccion kind) {
    switch (kind) {
    case teAyuntamiento:
        return 0;
    case teDiputadosLocal:
    case teDiputadosFederal:
        return 1;
    case tePresidente:
        return 2;
    case teSenadores:
        return 3;
    case teGobernador:
        return 4;
    default:
        return -1;
    }
}

QIcon UpBtnImage(int index) {
    return Picture(QStringLiteral("upbtn%1").arg(index));
}
QIcon ConfigGlyph() {
    return Picture(QStringLiteral("config"));
}
QImage ParticipacionPicture() {
    return QImage(QStringLiteral(":/pictures/participacion.png"));
}
QImage PrintLogoPicture() {
    return QImage(QStringLiteral(":/pictures/logo.png"));
}
