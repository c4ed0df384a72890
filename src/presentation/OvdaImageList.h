// The party emblems the column descriptors point to by ImageIndex, as the
// program carries them (generated pictures compiled into the resources).
// A column list links itself to one to head its columns.
#pragma once

#include "results/OvdaColumnas.h"

#include <QImage>
#include <QString>

#include <map>
#include <string>
#include <vector>

class TOvdaImageList : public TOvdaImages {
public:
    // Empty list; LoadEmblems fills it.
    TOvdaImageList() = default;
    // The emblems compiled into the program (":/emblems.png").
    static TOvdaImageList& Emblems();

    // The compiled-in pictures; added parties' emblems come after them.
    int Count() const override { return static_cast<int>(FImages.size()); }
    // A null picture for an index outside the list and the folders.
    QImage Image(int index) const;
    // After its own pictures the list looks for added parties' emblems in
    // the folders elections were added to, in the order given.
    void AddFolder(const std::string& folder) { FFolders.push_back(folder); }
    void Add(const QImage& image) { FImages.push_back(image); }
    // Cuts a strip of square pictures (its height their edge) into the list.
    void LoadStrip(const QImage& strip);
    // The same pictures at twice the pixels, for screens scaled by two.
    void LoadStrip2x(const QImage& strip);
    // The picture for a device of `ratio` device pixels per pixel: the
    // twice-as-large one (its device pixel ratio 2) where there is one and the
    // device needs it, else Image(index).
    QImage ImageForRatio(int index, qreal ratio) const;

    // Edge of the square emblems in pixels.
    static constexpr int kSize = 32;

private:
    std::vector<QImage> FImages;
    std::vector<QImage> FImages2x;
    std::vector<std::string> FFolders;
    mutable std::map<int, QImage> FAdded; // added parties' emblems read so far
};
