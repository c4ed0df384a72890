// A party's emblem as the generated ones look: a shape chosen by its number
// in the party's colour, with its acronym. The generator draws the sample
// state's strip with it and adding an election draws the emblem of a new
// party with it, so both kinds sit side by side unnoticed.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

inline constexpr int kEmblemSize = 32;

// The colour of a descriptor (0x00BBGGRR).
QColor EmblemColorFromBGR(uint32_t bgr);

// Lines of bold text centred in area, at the largest size up to max pixels
// at which they fit.
void DrawEmblemLines(QPainter& p, const QStringList& lines, const QRectF& area, const QColor& color,
                     int max);

// Party emblem number n, in a kEmblemSize square at the painter's origin.
void DrawPartyEmblem(QPainter& p, int n, const QString& acronym, const QColor& color);

// The same on a transparent picture of its own.
QImage PartyEmblem(int n, const QString& acronym, const QColor& color);

// The same as PNG bytes, for a results folder (colour 0x00BBGGRR).
std::string PartyEmblemPng(int n, const std::string& acronym, uint32_t bgr);
