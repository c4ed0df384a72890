/*
 * Tests the generated sample state in three ways. The first checks that sections tile the outline
 * with no overlap or gap, and that each sampled section falls in exactly one municipality and one
 * district. The second checks that every district of six plans is contiguous and close to equal in
 * electors. The third checks that generation is byte-for-byte repeatable. Geo() builds the state
 * once, and all three tests read that copy. The last test also builds a second, fresh copy to
 * compare against it.
 */
#include "Geography.h"
#include "Shapefiles.h"
#include "TestSupport.h"
#include "storage/Streams.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <set>

namespace {

// One generated state shared by the tests of this file (it takes seconds).
const TQuenaraGeo& Geo() {
    // A function-local static is built on the first call only, so whichever test runs first pays
    // the build time and later tests reuse the result.
    static const TQuenaraGeo geo = BuildGeography(TGeoOptions{});
    return geo;
}

} // namespace

TEST(QuenaraGeography, SectionsTileTheStateAndNestInMunicipalitiesAndDistricts) {
    const TQuenaraGeo& geo = Geo();
    ASSERT_EQ(geo.Municipios.size(), 113u);
    // Accepts any section count from 2400 to 3000.
    EXPECT_NEAR(static_cast<double>(geo.Sections.size()), 2700, 300);
    EXPECT_TRUE(geo.Outline.Valid()) << geo.Outline.InvalidReason();

    double sectionArea = 0;
    for (const TSectionGeo& s : geo.Sections) {
        EXPECT_TRUE(s.Shape.Valid()) << s.Number << ": " << s.Shape.InvalidReason();
        sectionArea += s.Shape.Area();
    }
    const double stateArea = geo.Outline.Area();
    // If the summed section areas match the outline area to within 0.1 %, there are no gaps. This
    // alone cannot rule out overlaps, because an overlap can cancel out a gap.
    EXPECT_NEAR(sectionArea / stateArea, 1.0, 0.001) << "sections overlap or leave gaps";
    // Overlaps would show up as a union smaller than the sum.
    std::vector<const TGeom*> all;
    for (const TSectionGeo& s : geo.Sections)
        all.push_back(&s.Shape);
    // The union counts overlapping area once, so a ratio below 1 against the plain sum means some
    // sections overlap.
    EXPECT_NEAR(TGeom::UnaryUnion(all).Area() / sectionArea, 1.0, 0.001);

    double muniArea = 0, amin = 1e300, amax = 0;
    for (const TMunicipioGeo& m : geo.Municipios) {
        EXPECT_TRUE(m.Shape.Valid()) << m.Name;
        muniArea += m.Shape.Area();
        amin = std::min(amin, m.Shape.Area());
        amax = std::max(amax, m.Shape.Area());
        EXPECT_TRUE(m.Shape.Contains(TGeom::Point(m.Seat))) << "seat of " << m.Name;
    }
    EXPECT_NEAR(muniArea / stateArea, 1.0, 0.001);
    // The largest municipality must be at least ten times the area of the smallest, so municipal
    // sizes are not uniform.
    EXPECT_GE(amax / amin, 10.0);

    const TPlan& plan = geo.Plan("LOC2001");
    ASSERT_EQ(plan.Count, 24);
    // Checks only every seventh section, i.e. indices 0, 7, 14 and so on.
    for (size_t i = 0; i < geo.Sections.size(); i += 7) {
        const TSectionGeo& s = geo.Sections[i];
        // PointOnSurface is a well-known geometry operation that always returns a point inside the
        // shape. A centroid could fall outside a non-convex section.
        const TGeom inner = s.Shape.PointOnSurface();
        int inMunis = 0, inDistricts = 0;
        for (const TMunicipioGeo& m : geo.Municipios)
            inMunis += m.Shape.Contains(inner);
        for (int d = 1; d <= plan.Count; ++d)
            inDistricts += plan.Shapes[static_cast<size_t>(d)].Contains(inner);
        EXPECT_EQ(inMunis, 1) << "section " << s.Number;
        EXPECT_EQ(inDistricts, 1) << "section " << s.Number;
        // Municipio is a 1-based code, so municipality 1 sits at index 0.
        EXPECT_TRUE(geo.Municipios[static_cast<size_t>(s.Municipio - 1)].Shape.Contains(inner));
        EXPECT_TRUE(plan.Shapes[static_cast<size_t>(plan.SectionDistrict[i])].Contains(inner));
    }
}

TEST(QuenaraGeography, DistrictPlansAreConnectedAndBalanced) {
    const TQuenaraGeo& geo = Geo();
    const struct {
        const char* name;
        int count;
    } plans[] = {{"LOC1977", 18}, {"LOC1980", 18}, {"LOC2001", 24},
                 {"FED1979", 13}, {"FED1997", 13}, {"FED2005", 12}};
    const int capital = geo.CapitalCode();
    for (const auto& p : plans) {
        SCOPED_TRACE(p.name);
        const TPlan& plan = geo.Plan(p.name);
        ASSERT_EQ(plan.Count, p.count);
        // Sized Count + 1 so a district number indexes its own slot. Slot 0 stays empty, and the
        // mean below starts at begin() + 1 to skip it.
        std::vector<double> electors(static_cast<size_t>(p.count) + 1);
        std::map<int, std::set<int>> districtsOfMuni;
        for (size_t i = 0; i < geo.Sections.size(); ++i) {
            electors[static_cast<size_t>(plan.SectionDistrict[i])] += geo.Sections[i].Electors;
            districtsOfMuni[geo.Sections[i].Municipio].insert(plan.SectionDistrict[i]);
        }
        const double mean = std::accumulate(electors.begin() + 1, electors.end(), 0.0) / p.count;
        for (int d = 1; d <= p.count; ++d) {
            // Each district's electors must be within ±25 % of the plan's mean.
            EXPECT_NEAR(electors[static_cast<size_t>(d)] / mean, 1.0, 0.25) << "district " << d;
            // Connected: a walk over neighbouring sections reaches all of it.
            std::vector<int> members;
            for (size_t i = 0; i < geo.Sections.size(); ++i)
                if (plan.SectionDistrict[i] == d) members.push_back(static_cast<int>(i));
            // Depth-first walk from the district's first section that steps only to neighbours in
            // the same district. If the walk misses any member, the district is split into
            // disconnected pieces.
            std::set<int> seen{members.front()};
            std::vector<int> stack{members.front()};
            while (!stack.empty()) {
                const int u = stack.back();
                stack.pop_back();
                for (int v : geo.Sections[static_cast<size_t>(u)].Neighbours)
                    if (plan.SectionDistrict[static_cast<size_t>(v)] == d && seen.insert(v).second)
                        stack.push_back(v);
            }
            EXPECT_EQ(seen.size(), members.size()) << "district " << d << " is in pieces";
        }
        // The capital municipality's sections must fall in at least two districts of every plan.
        EXPECT_GT(districtsOfMuni[capital].size(), 1u) << "the capital is split among districts";
        // rfind(prefix, 0) == 0 is a starts-with test. The 24-district plan, FED1997 and FED2005
        // must number districts in Arabic numerals ("Distrito 1. "); the other three plans use
        // Roman numerals ("Distrito I. ").
        EXPECT_EQ(plan.DistrictName(1, geo.Municipios)
                      .rfind(p.count == 24 || std::string(p.name) == "FED1997" ||
                                     std::string(p.name) == "FED2005"
                                 ? "Distrito 1. "
                                 : "Distrito I. ",
                             0),
                  0u);
    }
}

TEST(QuenaraGeography, GeneratingTwiceGivesTheSameBytes) {
    namespace fs = std::filesystem;
    // Each TTempFolder provides its own folder, so the two outputs cannot overwrite each other.
    const TTempFolder first, second;
    const fs::path &a = first.Path(), &b = second.Path();
    WriteShapefiles(Geo(), a.string());
    // Builds a fresh state instead of reusing Geo(), so any step that is not repeatable would show
    // up as different bytes.
    WriteShapefiles(BuildGeography(TGeoOptions{}), b.string());
    int files = 0;
    for (const auto& entry : fs::directory_iterator(a)) {
        TMemoryStream x, y;
        x.LoadFromFile(entry.path().string());
        y.LoadFromFile((b / entry.path().filename()).string());
        EXPECT_EQ(x.Bytes(), y.Bytes()) << entry.path().filename();
        ++files;
    }
    // The cached state must write exactly 15 files. A file missing from the first folder would not
    // be caught by the loop above, since it only visits files that exist in the first folder.
    EXPECT_EQ(files, 15);
}
