#include "presentation/OvdaImageList.h"

#include "datamodule/AgregarEleccion.h"
#include "datamodule/DataFolder.h"
#include "datamodule/UserData.h"

#include <QCoreApplication>

TOvdaImageList& TOvdaImageList::Emblems() {
    static TOvdaImageList* list = [] {
        auto* l = new TOvdaImageList; // lives as long as the program; lists link to it
        l->LoadStrip(QImage(QStringLiteral(":/emblems.png")));
        if (QCoreApplication::instance()) {
            const std::string dir = QCoreApplication::applicationDirPath().toStdString();
            l->AddFolder(AddedElectionsFolder(dir, DataFolder(dir)));
        }
        return l;
    }();
    return *list;
}

QImage TOvdaImageList::Image(int index) const {
    if (index < 0) return {};
    if (index < Count() && !FImages[static_cast<size_t>(index)].isNull())
        return FImages[static_cast<size_t>(index)];
    if (const auto found = FAdded.find(index); found != FAdded.end()) return found->second;
    // Not remembered when missing: an election added while the program runs
    // may bring the file later.
    for (const std::string& folder : FFolders) {
        const QImage image(QString::fromStdString(ArchivoDeEmblema(folder, index)));
        if (!image.isNull())
            return FAdded[index] = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return {};
}

void TOvdaImageList::LoadStrip(const QImage& strip) {
    FImages.clear();
    const int side = strip.height();
    if (side <= 0) return;
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x + side <= argb.width(); x += side)
        FImages.push_back(argb.copy(x, 0, side, side));
}
