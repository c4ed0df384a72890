/*
 * Thins polylines and polygons by walking each part and keeping a point only where the running
 * correlation of the run's coordinates drops, then builds a new body from the kept points with
 * fresh part starts and box. It also renders shapes as XML elements whose vertices are base-36
 * deltas. The layer methods read the current record's blob and split it into header and body. They
 * then either write the header back with a reduced body or format XML, using the colours a drawing
 * pass would use.
 */
#include "carto/ShapeReduce.h"

#include "carto/ESRIShape.h"
#include "carto/ShapeBlob.h"
#include "carto/ShapeGeometry.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The statistics of one run of scaled points, in extended precision.
struct TRunSums {
    // Running sums of count, coordinates, cross products and squares; assigning {} starts a fresh
    // run from zero.
    long double N = 0, X = 0, Y = 0, XY = 0, XX = 0, YY = 0;

    void Add(const TShapePoint& p, double scale) {
        const long double x = static_cast<long double>(scale) * p.Fx;
        const long double y = static_cast<long double>(scale) * p.Fy;
        N += 1;
        X += x;
        Y += y;
        XY += x * y;
        XX += x * x;
        YY += y * y;
    }

    // The correlation coefficient of the run; 1 when the points lie on a
    // horizontal or vertical line, or when the arithmetic fails.
    long double Correlation() const {
        // d is n squared times the x variance times the y variance; the threshold treats a
        // near-zero spread as a straight line before the square root and the division.
        const long double d = (N * XX - X * X) * (N * YY - Y * Y);
        if (std::fabs(d) <= 1E-16L) return 1;
        const long double r = (N * XY - X * Y) / std::sqrt(d);
        return std::isfinite(r) ? r : 1;
    }
};

// The kept points of one part, without repeating the point kept just before.
class TPartWriter {
public:
    explicit TPartWriter(std::vector<TShapePoint>& points)
        : FPoints(points), FStart(points.size()) {}
    void Append(const TShapePoint& p) {
        // FStart marks where this part's points begin, so a point is never dropped for equalling
        // the previous part's last point.
        if (FPoints.size() > FStart && FPoints.back() == p) return;
        FPoints.push_back(p);
    }

private:
    std::vector<TShapePoint>& FPoints;
    size_t FStart;
};

void ReducePart(const TShapeRecord& body, TShapeRecord::TPartRange range, double scale,
                double minCorrelation, std::vector<TShapePoint>& out) {
    if (range.Count == 0) return;
    TPartWriter writer(out);
    // The loop stops before last, which is appended after it, so the final point of a part is
    // always kept.
    const int32_t last = range.First + range.Count - 1;
    TShapePoint anchor = body.Point(range.First);
    TRunSums run;
    int32_t i = range.First;
    while (i < last) {
        run.Add(body.Point(i), scale);
        // N > 2 lets a run of one or two points, which always gives a correlation of magnitude 1,
        // grow without being split.
        if (run.N > 2 && std::fabs(run.Correlation()) < minCorrelation) {
            // The run bent at point i: keep the anchor, the point before the
            // bend anchors the next run, and point i starts it.
            writer.Append(anchor);
            anchor = body.Point(i - 1);
            run = {};
            // i is not advanced, so the next pass adds point i to the emptied run and tests the
            // following points against it.
            continue;
        }
        ++i;
    }
    writer.Append(anchor);
    writer.Append(body.Point(last));
}

// Locale-independent number texts: '.' as the decimal separator whatever the
// process locale says.
std::string FormatFixed(double v, int decimals) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

// At least six uppercase hexadecimal digits; a colour with alpha gets more.
std::string FormatColor(TColor32 color) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.6X", static_cast<unsigned>(color));
    return buffer;
}

// Characters up to the space are trimmed from both ends.
std::string Trim(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ')
        --end;
    return s.substr(begin, end - begin);
}

} // namespace

std::unique_ptr<TShapeRecord> ReduceShapeNodes(const TShapeRecord& body, double scale,
                                               double minCorrelation) {
    if (!body.IsPolyLineOrPolygon())
        throw EShapeException("Can only reduce nodes form a Polyline or Polygon");
    const int32_t parts = body.NumParts();
    std::vector<TShapePoint> points;
    // starts is sized to NumParts, so a body without parts that is walked as one part records no
    // start.
    std::vector<int32_t> starts(static_cast<size_t>(parts), 0);
    // A body without parts is one part of all its points.
    const int32_t walked = body.PartCount();
    for (int32_t part = 0; part < walked; ++part) {
        if (part < parts) starts[static_cast<size_t>(part)] = static_cast<int32_t>(points.size());
        ReducePart(body, body.PartRange(part), scale, minCorrelation, points);
    }
    auto result =
        TShapeRecord::Create(body.ShapeType(), parts, static_cast<int32_t>(points.size()));
    for (int32_t part = 0; part < parts; ++part)
        result->SetPart(part, starts[static_cast<size_t>(part)]);
    for (size_t i = 0; i < points.size(); ++i)
        result->SetPoint(static_cast<int32_t>(i), points[i]);
    // The box is recomputed from the kept points, not copied from body.
    result->SetBox(ShapeBoundingBox(*result));
    return result;
}

std::string EncodeVertexDelta(double v) {
    static const char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // For example, -1.2345 gives 1234 thousandths, which is 34 * 36 + 10, so the text is "-YA,".
    const double thousandths = std::trunc(std::fabs(v) * 1000);
    // 2^64 is the first value too large for uint64_t, so the cast below stays defined.
    if (!std::isfinite(thousandths) || thousandths >= 18446744073709551616.0)
        throw EShapeException("Coordinate out of range (" + FormatCoordinate(v) + ")");
    uint64_t n = static_cast<uint64_t>(thousandths);
    char buffer[16];
    // Digits are written backwards from the end of the buffer; 16 bytes hold the at most 13
    // base-36 digits of a 64-bit value.
    char* p = buffer + sizeof buffer;
    do {
        *--p = Digits[n % 36];
        n /= 36;
    } while (n != 0);
    std::string text = v < 0 ? "-" : "";
    text.append(p, buffer + sizeof buffer);
    text += ',';
    return text;
}

std::string EncodeVertexText(const TShapeRecord& body) {
    std::string text;
    const int32_t parts = body.PartCount();
    for (int32_t part = 0; part < parts; ++part) {
        const TShapeRecord::TPartRange range = body.PartRange(part);
        if (range.Count <= 2) continue;
        // previous starts at (0, 0), so the first point of each part comes out as its absolute
        // coordinates.
        TShapePoint previous;
        for (int32_t i = range.First; i < range.First + range.Count; ++i) {
            const TShapePoint p = body.Point(i);
            text += EncodeVertexDelta(p.Fx - previous.Fx);
            text += EncodeVertexDelta(p.Fy - previous.Fy);
            previous = p;
        }
        // Turns the part's last ',' into the separator between parts; the pop_back below drops the
        // one after the final part.
        text.back() = ' ';
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// ---------------------------------------------------------------------------
// The layer's operations on its current record

void TCDSESRIShape::RecordReduceNodes(double Error, double aScale) {
    std::string bytes;
    if (!ReadCurrentBlob(bytes)) return;
    TMemoryStream blob(std::move(bytes));
    const TShapeRecordHeader header = ReadShapeRecordHeader(blob);
    // Without a stored type there is no check here; the body's own code decides, and
    // ReduceShapeNodes raises for kinds other than polyline and polygon.
    if (header.Flags.Contains(rfShapeType) && header.ShapeType != shPolyLine &&
        header.ShapeType != shPolygon)
        return;
    const auto body = ReadShapeBody(blob, header.Flags.Contains(rfCompressed));
    if (!body) return;
    // A scale within 1E-12 of zero falls back to the layer's Scale().
    const double scale = std::fabs(aScale) <= 1E-12 ? Scale() : aScale;
    const auto reduced = ReduceShapeNodes(*body, scale, Error);
    // Box, area and centre of the header describe the shape as it was drawn
    // from; they stay.
    const std::unique_ptr<TStream> target = ShapeField().CreateBlobStream(TBlobStreamMode::bmWrite);
    WriteShapeBlob(*target, header, reduced.get());
}

std::string TCDSESRIShape::RecordXML(const std::string& ExtraAttributes, double aScale,
                                     bool ReduceNodes, double Error) {
    std::string bytes;
    if (!ReadCurrentBlob(bytes)) return {};
    TMemoryStream blob(std::move(bytes));

    // The colours come out of the same preparation a drawing pass makes.
    TPaintInfoRecord info = NewPaintInfo(Viewport().AsBoundingBox(), Scale());
    info.SymbolChar = ' ';
    info.ShapeHead = ReadShapeRecordHeader(blob);
    DoGetPaintInfo(info, nullptr, GetShapeData(-1));

    auto body = ReadShapeBody(blob, info.ShapeHead.Flags.Contains(rfCompressed));
    if (!body) return {};
    if (body->IsPoint()) {
        const TShapePoint p = body->PTPoint();
        const std::string attributes =
            Trim("color=\"#" + FormatColor(info.FrameColor) + "\" " + ExtraAttributes);
        const std::string coordinates =
            "x=\"" + FormatFixed(p.Fx, 3) + "\" y=\"" + FormatFixed(p.Fy, 3) + "\"";
        return "<shape type=\"Point\" " + coordinates + " " + attributes + "/>";
    }
    if (!body->IsPolyLineOrPolygon()) return {};
    // aScale is used as given here, unlike RecordReduceNodes, which replaces a near-zero scale.
    if (ReduceNodes) body = ReduceShapeNodes(*body, aScale, Error);
    const TShapeBoundingBox& box = info.ShapeHead.ShapeBoundBox; // zeros without a box
    const std::string attributes =
        Trim("color=\"#" + FormatColor(info.FrameColor) + "\" fillcolor=\"#" +
             FormatColor(info.FillColor) + "\" thickness=\"" + FormatFixed(info.Thickness, 0) +
             "\" xMin=\"" + FormatCoordinate(box.FBoundXmin) + "\" yMin=\"" +
             FormatCoordinate(box.FBoundYmin) + "\" xMax=\"" + FormatCoordinate(box.FBoundXmax) +
             "\" yMax=\"" + FormatCoordinate(box.FBoundYmax) + "\" " + ExtraAttributes);
    const std::string vertices = EncodeVertexText(*body);
    // A shape whose parts all have fewer than 3 points gives no element.
    if (vertices.empty()) return {};
    // A body's ShapeType() is the shapefile code, hence the comparison with ShapefilePolygon
    // rather than shPolygon.
    const char* type = body->ShapeType() == ShapefilePolygon ? "Polygon" : "Polyline";
    return std::string("<shape type=\"") + type + "\" " + attributes + ">" + vertices + "</shape>";
}
