// Builders of shape bodies for the cartography tests.
#pragma once

#include "carto/ShapeTypes.h"

#include <vector>

// A polyline or polygon body from rings of points.
inline std::unique_ptr<TShapeRecord>
MakePolyBody(int32_t code, const std::vector<std::vector<TShapePoint>>& parts) {
    int32_t points = 0;
    for (const auto& part : parts)
        points += int32_t(part.size());
    auto body = TShapeRecord::Create(code, int32_t(parts.size()), points);
    int32_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        body->SetPart(int32_t(i), at);
        for (const TShapePoint& p : parts[i])
            body->SetPoint(at++, p);
    }
    return body;
}

inline std::unique_ptr<TShapeRecord> MakePointBody(double x, double y) {
    auto body = TShapeRecord::Create(ShapefilePoint, 0, 0);
    body->SetPTPoint({x, y});
    return body;
}
