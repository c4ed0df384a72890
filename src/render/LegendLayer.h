// TLegendLayer: the legend the thematic map lays over its shape layers. A
// place map gets a boxed list of the parties it coloured (swatch, heading,
// number of shapes, most frequent first); a turnout or party-strength map gets
// a colour ramp with percentage marks. Both get the map's title block in the
// bottom-right corner of the image.
#pragma once

#include "carto/ESRIShape.h"
#include "render/LayerImage.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <string>
#include <vector>

class TOvdaColumnasItem;

// What the thematic map shows: places (first, second, third), turnout, the
// strength of one party, the margin of victory, or one party's change since
// the previous election (the last two drawn by the map's own legend).
enum TMapInfoType : uint8_t { miLugar, miParticipacion, miPresencia, miMargen, miCambio };

class TLegendLayer : public TPositionedLayer {
public:
    // At aPos; a collection takes it with TLayerCollection::Add. aLogo is borrowed
    // (the caller keeps it alive) and kept for the map's use; it is not drawn.
    TLegendLayer(const QRect& aPos, const QImage* aLogo);
    ~TLegendLayer() override;

    TMapInfoType LegendType() const { return FType; }
    void SetLegendType(TMapInfoType v) { FType = v; }
    TColor32 Color() const { return FColor; }
    void SetColor(TColor32 v) { FColor = v; }
    int Steps() const { return FSteps; }
    void SetSteps(int v) { FSteps = v; }
    double MinValue() const { return FMinValue; }
    void SetMinValue(double v) { FMinValue = v; }
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double v) { FMaxValue = v; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& v) { FTitle = v; }
    const std::string& Subtitle() const { return FSubtitle; }
    void SetSubtitle(const std::string& v) { FSubtitle = v; }
    const std::string& Fuente() const { return FFuente; }
    void SetFuente(const std::string& v) { FFuente = v; }
    // A last line under the source (how the figures were made); "" for none.
    const std::string& Nota() const { return FNota; }
    void SetNota(const std::string& v) { FNota = v; }
    const QImage* Logo() const { return FLogo; }

    // The legend box in screen pixels; a bitmap with another pixel ratio
    // gets it scaled. The map places the legend by writing it directly; the
    // party list widens it to fit its entries.
    const TPixelRect& Position() const { return FPosition; }
    void SetPosition(const TPixelRect& r) { FPosition = r; }

    // The party list of a place map (parties are borrowed, never owned).
    void Reset();
    // Counts one more shape for Itm, listing it on first sight; nullptr is ignored.
    void AddPartido(const TOvdaColumnasItem* Itm);
    const TOvdaColumnasItem* GetPartido(int i) const {
        return FPartidos.at(static_cast<size_t>(i));
    }
    int PartidoCount() const { return static_cast<int>(FPartidos.size()); }
    int PartidoCnt(int i) const { return FPartCnt.at(static_cast<size_t>(i)); }

    void Paint(TBitmap32& buffer) override;
    // The boxes the last paint drew (list, ramp, title block), in screen
    // pixels: what the map's labels keep clear of.
    const std::vector<QRect>& Boxes() const { return FBoxes; }
    bool FixedOnScreen() const override { return true; }
    std::vector<QRect> ScreenRects() const override;

protected:
    // Notes a box just drawn, in buffer's pixels (right and bottom exclusive).
    void NoteBox(const TBitmap32& buffer, int x1, int y1, int x2, int y2);
    // The box is kept in whole pixels, truncated.
    void DoSetLocation(const QRectF& r) override;
    // The legend takes no clicks: a click over it reaches the map below.
    bool DoHitTest(int, int) override { return false; }
    // Every text of the legend goes out through here (plain text, top-left at x, y).
    virtual void OutputText(TBitmap32& buffer, int x, int y, const QString& text);
    // The legend's type of that size in points (at 96 pixels per inch on the
    // screen) and style, in buffer's pixels.
    static QFont LegendFont(const TBitmap32& buffer, int points, uint8_t style = 0);
    // A frame one screen pixel wide, in buffer's pixels, blended once per pixel.
    static void Frame(TBitmap32& buffer, int x1, int y1, int x2, int y2, TColor32 color);
    // Position, set in screen pixels, in buffer's pixels.
    TPixelRect ScaledPosition(const TBitmap32& buffer) const;
    // The bottom of the party list's box as last painted, in bitmap pixels.
    int ListBottom() const { return FListBottom; }

private:
    void PaintPartidos(TBitmap32& buffer);
    void PaintRamp(TBitmap32& buffer);
    void PaintTitle(TBitmap32& buffer);

    TColor32 FColor = 0xFF000000;
    std::string FFuente;
    std::string FNota;
    double FMaxValue = 1.0;
    double FMinValue = 0.0;
    std::vector<int> FPartCnt; // parallel to FPartidos
    std::vector<const TOvdaColumnasItem*> FPartidos;
    TPixelRect FPosition;
    int FListBottom = 0;
    std::vector<QRect> FBoxes;
    int FSteps = 1;
    std::string FSubtitle;
    std::string FTitle;
    TMapInfoType FType = miLugar;
    const QImage* FLogo = nullptr;
};
