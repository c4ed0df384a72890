#include "presentation/OvdaImageList.h"

TOvdaImageList& TOvdaImageList::Emblems() {
    static TOvdaImageList* list = [] {
        auto* l = new TOvdaImageList; // lives as long as the program; lists link to it
        l->LoadStrip(QImage(QStringLiteral(":/emblems.png")));
        return l;
    }();
    return *list;
}

QImage TOvdaImageList::Image(int index) const {
    if (index < 0 || index >= Count()) return {};
    return FImages[static_cast<size_t>(index)];
}

void TOvdaImageList::LoadStrip(const QImage& strip) {
    FImages.clear();
    const int side = strip.height();
    if (side <= 0) return;
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x + side <= argb.width(); x += side)
        FImages.push_back(argb.copy(x, 0, side, side));
}
