/*
 * Holds emblem pictures by index: a compiled-in strip cut into squares, an optional
 * double-resolution strip for scaled screens, and added parties' emblems read on demand from
 * folders and cached in FAdded. Emblems() builds the shared list once, on its first call. Image
 * looks in the strip, then the cache, then each folder in order; ImageForRatio prefers the
 * double-resolution cut.
 */
#include "presentation/OvdaImageList.h"

#include "datamodule/AgregarEleccion.h"
#include "datamodule/DataFolder.h"
#include "datamodule/UserData.h"

#include <QCoreApplication>

TOvdaImageList& TOvdaImageList::Emblems() {
    static TOvdaImageList* list = [] {
        auto* l = new TOvdaImageList; // lives as long as the program; lists link to it
        l->LoadStrip(QImage(QStringLiteral(":/emblems.png")));
        l->LoadStrip2x(QImage(QStringLiteral(":/emblems@2x.png")));
        // Without an application object there is no program folder, so no folder is added and only
        // the compiled-in emblems can be found.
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
    // A null picture in the strip falls through to the cache and the folders.
    if (index < Count() && !FImages[static_cast<size_t>(index)].isNull())
        return FImages[static_cast<size_t>(index)];
    if (const auto found = FAdded.find(index); found != FAdded.end()) return found->second;
    // Not remembered when missing: an election added while the program runs
    // may bring the file later.
    for (const std::string& folder : FFolders) {
        const QImage image(QString::fromStdString(ArchivoDeEmblema(folder, index)));
        // The first folder that gives a readable file wins; its picture is converted to the
        // strip's format before it is cached.
        if (!image.isNull())
            return FAdded[index] = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return {};
}

void TOvdaImageList::LoadStrip2x(const QImage& strip) {
    FImages2x.clear();
    const int side = strip.height();
    if (side <= 0) return;
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A trailing piece narrower than the height is dropped: a strip 100 wide and 32 high gives
    // three pictures.
    for (int x = 0; x + side <= argb.width(); x += side) {
        QImage one = argb.copy(x, 0, side, side);
        // With a device pixel ratio of 2 the picture is laid out at half its pixel size, the size
        // of a 1x emblem.
        one.setDevicePixelRatio(2);
        FImages2x.push_back(one);
    }
}

QImage TOvdaImageList::ImageForRatio(int index, qreal ratio) const {
    if (ratio > 1 && index >= 0 && index < int(FImages2x.size()) &&
        !FImages2x[size_t(index)].isNull())
        return FImages2x[size_t(index)];
    return Image(index);
}

void TOvdaImageList::LoadStrip(const QImage& strip) {
    FImages.clear();
    const int side = strip.height();
    if (side <= 0) return;
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x + side <= argb.width(); x += side)
        FImages.push_back(argb.copy(x, 0, side, side));
}
