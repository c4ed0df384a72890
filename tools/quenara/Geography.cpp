/*
 * Builds the sample state's invented geography from one seeded TRandom: an outline with a lake, a
 * few towns that shape elector density, sections as Voronoi cells of density-spaced seeds,
 * municipalities grown over the section adjacency graph, and a set of district plans. Data flows
 * step by step through BuildGeography. Density samples feed seed placement and elector counts,
 * cell shapes feed adjacency, and adjacency feeds municipality growth and districting, while
 * TPointHash answers the spacing and nearest-seed queries. Every random draw comes from the same
 * generator in a fixed order, so moving or adding a draw changes everything produced after it.
 */
#include "Geography.h"

#include "Resectioning.h"

#include "Names.h"
#include "Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <unordered_map>

// A smooth random field in about [-1, 1]: a few plane waves.
struct TDensityField {
    struct TWave {
        double kx, ky, phase, amp;
    };
    std::vector<TWave> Waves;
    double Norm = 1;
    // Each wave gets a wavelength between minLength and maxLength, a direction in [0, π), a random
    // phase and an amplitude in [0.5, 1]. Directions past π would add nothing new, because the
    // random phase already covers the sign. Dividing by total/1.6 lets the field reach ±1 when the
    // waves sum to only 1/1.6 of their full amplitude, and the clamp caps rarer peaks. For 7 waves
    // of mean amplitude 0.75, Norm is about 3.3.
    TDensityField(TRandom& rng, int count, double minLength, double maxLength) {
        double total = 0;
        for (int i = 0; i < count; ++i) {
            const double length = rng.Uniform(minLength, maxLength);
            const double angle = rng.Uniform(0, M_PI);
            const double k = 2 * M_PI / length;
            const double amp = rng.Uniform(0.5, 1.0);
            Waves.push_back(
                {k * std::cos(angle), k * std::sin(angle), rng.Uniform(0, 2 * M_PI), amp});
            total += amp;
        }
        Norm = total / 1.6; // sums of waves rarely reach their full amplitude
    }
    double operator()(TPt p) const {
        double v = 0;
        for (const TWave& w : Waves)
            v += w.amp * std::sin(w.kx * p.x + w.ky * p.y + w.phase);
        return std::clamp(v / Norm, -1.0, 1.0);
    }
};

namespace {

// The state's map window, in UTM zone 14 metres.
constexpr double kXMin = 7884.94347901031, kXMax = 378129.621844445;
constexpr double kYMin = 1988527.87092968, kYMax = 2252591.55492394;

double Dist(TPt a, TPt b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Points hashed into square buckets for nearest and radius queries.
class TPointHash {
public:
    explicit TPointHash(double cell) : FCell(cell) {}
    void Add(TPt p, int id) {
        FBuckets[Key(Cx(p.x), Cy(p.y))].push_back({p, id});
        ++FCount;
    }
    // Whether some point lies closer than r to p.
    bool AnyWithin(TPt p, double r) const {
        // Scans every bucket within ceil(r / cell) cells in each direction; with cell 1000 and r
        // 2300 that is a 7 × 7 block. The distance must be strictly below r.
        const long r0 = static_cast<long>(std::ceil(r / FCell));
        const long cx = Cx(p.x), cy = Cy(p.y);
        for (long dx = -r0; dx <= r0; ++dx)
            for (long dy = -r0; dy <= r0; ++dy) {
                const auto it = FBuckets.find(Key(cx + dx, cy + dy));
                if (it == FBuckets.end()) continue;
                for (const auto& e : it->second)
                    if (Dist(e.p, p) < r) return true;
            }
        return false;
    }
    // The nearest point's id (-1 when empty).
    int Nearest(TPt p) const {
        if (FCount == 0) return -1;
        const long cx = Cx(p.x), cy = Cy(p.y);
        int best = -1;
        double bestD = 1e300;
        for (long ring = 0;; ++ring) {
            // Once a point is found, one more ring settles it.
            if (best >= 0 && (ring - 1) * FCell > bestD) break;
            for (long dx = -ring; dx <= ring; ++dx)
                for (long dy = -ring; dy <= ring; ++dy) {
                    if (std::max(std::labs(dx), std::labs(dy)) != ring) continue;
                    const auto it = FBuckets.find(Key(cx + dx, cy + dy));
                    if (it == FBuckets.end()) continue;
                    for (const auto& e : it->second) {
                        const double d = Dist(e.p, p);
                        // Equal distances go to the lower id, so the result does not depend on
                        // bucket order.
                        if (d < bestD || (d == bestD && e.id < best)) {
                            bestD = d;
                            best = e.id;
                        }
                    }
                }
            if (ring > 100000) break;
        }
        return best;
    }

private:
    struct TEntry {
        TPt p;
        int id;
    };
    long Cx(double x) const { return static_cast<long>(std::floor(x / FCell)); }
    long Cy(double y) const { return static_cast<long>(std::floor(y / FCell)); }
    // x fills the high 32 bits and y the low 32; masking y keeps a negative y from setting the
    // high bits.
    static long long Key(long x, long y) {
        return (static_cast<long long>(x) << 32) ^ (y & 0xFFFFFFFFLL);
    }
    double FCell;
    size_t FCount = 0;
    std::unordered_map<long long, std::vector<TEntry>> FBuckets;
};

// w is later multiplied by the scale that makes all samples sum to options.Electors.
struct TSample {
    TPt p;
    double w;    // electors (unscaled) that the sample stands for
    double cell; // side of the square it stands for
};

// Builds the state as a wobbly circle of 480 points. The sine terms add at most 0.261 to or take
// it from radius 1, so the radius stays between 0.739 and 1.261 and the ring, star-shaped around
// the origin, cannot cross itself. The ring is then stretched separately in x and y to fill the
// map window less a 400 m margin.
TPolygon MakeOutline(TRandom& rng, TPolygon& lake) {
    const double phases[4] = {rng.Uniform(0, 6.3), rng.Uniform(0, 6.3), rng.Uniform(0, 6.3),
                              rng.Uniform(0, 6.3)};
    TRing ring;
    const int n = 480;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n;
        const double r =
            1 + 0.10 * std::sin(2 * t + phases[0]) + 0.07 * std::sin(3 * t + phases[1]) +
            0.04 * std::sin(5 * t + phases[2]) + 0.025 * std::sin(11 * t + phases[3]) +
            0.012 * std::sin(23 * t + 2 * phases[0]) + 0.008 * std::sin(37 * t + 3 * phases[1]) +
            0.005 * std::sin(61 * t + phases[2] * 5);
        ring.push_back({std::cos(t) * r, std::sin(t) * r});
    }
    // Fit the outline into the map window, keeping a thin margin.
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (const TPt& p : ring) {
        xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
    }
    const double margin = 400;
    auto fit = [&](TPt p) {
        return TPt{kXMin + margin + (p.x - xmin) / (xmax - xmin) * (kXMax - kXMin - 2 * margin),
                   kYMin + margin + (p.y - ymin) / (ymax - ymin) * (kYMax - kYMin - 2 * margin)};
    };
    for (TPt& p : ring)
        p = fit(p);
    // Counter-clockwise exterior; GEOS does not mind, the shapefile writer orients.
    TRing lakeRing;
    // The lake is a 48-point ellipse with semi-axes near 9000 m (varying by 15 %) and 4200 m,
    // turned by 0.5 rad around the fitted image of a fixed point. t runs negative, so the lake
    // winds opposite to the outline. It is returned both as the polygon's hole and through lake,
    // for town spacing.
    const TPt lc = fit({0.42, -0.28});
    for (int i = 0; i < 48; ++i) {
        const double t = -2 * M_PI * i / 48;
        const double a = 9000 * (1 + 0.15 * std::sin(3 * t)), b = 4200;
        lakeRing.push_back(
            {lc.x + a * std::cos(t) * std::cos(0.5) - b * std::sin(t) * std::sin(0.5),
             lc.y + a * std::cos(t) * std::sin(0.5) + b * std::sin(t) * std::cos(0.5)});
    }
    lake = {lakeRing};
    return {ring, lakeRing};
}

// Grows regions over a graph from their seeds along shortest paths, so that
// every region is connected.
std::vector<int> GrowRegions(const std::vector<std::vector<int>>& adj, const std::vector<TPt>& pos,
                             const std::vector<int>& seeds, const TDensityField& wiggle) {
    // Runs Dijkstra from all seeds at once: each node goes to the first region that pops it, and
    // every push comes from a node already owned by that region, so regions stay connected. Edge
    // cost is length times 1 + 0.7·wiggle, a factor in [0.3, 1.7], so costs stay positive and
    // borders wander with the field. Nodes that no seed reaches keep owner −1. Equal costs are
    // ordered by node, then by region.
    const size_t n = adj.size();
    std::vector<double> best(n, 1e300);
    std::vector<int> owner(n, -1);
    using TItem = std::tuple<double, int, int>; // cost, node, region
    std::priority_queue<TItem, std::vector<TItem>, std::greater<>> queue;
    for (size_t r = 0; r < seeds.size(); ++r) {
        best[static_cast<size_t>(seeds[r])] = 0;
        queue.push({0.0, seeds[r], static_cast<int>(r)});
    }
    while (!queue.empty()) {
        const auto [cost, node, region] = queue.top();
        queue.pop();
        const auto u = static_cast<size_t>(node);
        if (owner[u] >= 0) continue;
        owner[u] = region;
        for (int v : adj[u]) {
            const auto vi = static_cast<size_t>(v);
            if (owner[vi] >= 0) continue;
            const TPt mid{(pos[u].x + pos[vi].x) / 2, (pos[u].y + pos[vi].y) / 2};
            const double c = cost + Dist(pos[u], pos[vi]) * (1.0 + 0.7 * wiggle(mid));
            if (c < best[vi]) {
                best[vi] = c;
                queue.push({c, v, region});
            }
        }
    }
    return owner;
}

// Whether district d stays connected without unit skip.
bool ConnectedWithout(const std::vector<std::vector<int>>& adj, const std::vector<int>& owner,
                      int d, int skip) {
    // Counts d's units other than skip, then walks from one of them through d's units while
    // avoiding skip. The district is connected when the walk reaches all of them.
    int start = -1, size = 0;
    for (size_t i = 0; i < owner.size(); ++i)
        if (owner[i] == d && static_cast<int>(i) != skip) {
            ++size;
            if (start < 0) start = static_cast<int>(i);
        }
    if (size == 0) return false; // a district never gives away its last unit
    std::vector<char> seen(owner.size(), 0);
    std::vector<int> stack{start};
    seen[static_cast<size_t>(start)] = 1;
    int reached = 0;
    while (!stack.empty()) {
        const int u = stack.back();
        stack.pop_back();
        ++reached;
        for (int v : adj[static_cast<size_t>(u)])
            if (!seen[static_cast<size_t>(v)] && v != skip && owner[static_cast<size_t>(v)] == d) {
                seen[static_cast<size_t>(v)] = 1;
                stack.push_back(v);
            }
    }
    return reached == size;
}

// Moves border units from heavier districts to lighter neighbours while that
// narrows the gap and keeps both connected.
void Rebalance(const std::vector<std::vector<int>>& adj, const std::vector<double>& w,
               std::vector<int>& owner, std::vector<double>& load) {
    // Each step makes at most one move: districts are tried from the heaviest, and the first with
    // an acceptable move makes it. The loop stops when every load is within 6 % of the mean on
    // both sides, when no district can move a unit, or after 40000 steps.
    const int k = static_cast<int>(load.size());
    const double mean = std::accumulate(load.begin(), load.end(), 0.0) / k;
    for (int step = 0; step < 40000; ++step) {
        // Close enough: similar, not equal, is what districting asks for.
        const auto [lo, hi] = std::minmax_element(load.begin(), load.end());
        if (*hi - mean < 0.06 * mean && mean - *lo < 0.06 * mean) break;
        bool moved = false;
        std::vector<int> byLoad(static_cast<size_t>(k));
        std::iota(byLoad.begin(), byLoad.end(), 0);
        std::sort(byLoad.begin(), byLoad.end(), [&](int a, int b) {
            return load[static_cast<size_t>(a)] > load[static_cast<size_t>(b)];
        });
        for (int from : byLoad) {
            std::vector<std::tuple<double, int, int>> moves; // gain, unit, to
            for (size_t u = 0; u < owner.size(); ++u) {
                if (owner[u] != from) continue;
                for (int v : adj[u]) {
                    const int to = owner[static_cast<size_t>(v)];
                    if (to == from) continue;
                    // Prefer compact shapes: a unit that touches the district it
                    // joins more than once goes first.
                    int touching = 0;
                    for (int x : adj[u])
                        touching += owner[static_cast<size_t>(x)] == to;
                    const double a = load[static_cast<size_t>(from)],
                                 b = load[static_cast<size_t>(to)];
                    // Gain is how much the gap between the two loads shrinks. With a = 110, b = 90
                    // and a unit of 5, it is 20 − 10 = 10. A unit of 25 overshoots to a gap of 30,
                    // giving gain −10, and is dropped. A unit with several neighbours in the
                    // target district counts fourfold.
                    const double gain = std::abs(a - b) - std::abs((a - w[u]) - (b + w[u]));
                    if (gain > 1e-9)
                        moves.emplace_back(gain * (touching >= 2 ? 4 : 1), static_cast<int>(u), to);
                }
            }
            // Highest gain comes first, with the lower unit number winning ties, so runs are
            // repeatable.
            std::sort(moves.begin(), moves.end(), [](const auto& x, const auto& y) {
                return std::get<0>(x) != std::get<0>(y) ? std::get<0>(x) > std::get<0>(y)
                                                        : std::get<1>(x) < std::get<1>(y);
            });
            for (const auto& [gain, u, to] : moves) {
                // Only the losing district can split; the receiving one stays connected because
                // the unit borders it.
                if (!ConnectedWithout(adj, owner, from, u)) continue;
                owner[static_cast<size_t>(u)] = to;
                load[static_cast<size_t>(from)] -= w[static_cast<size_t>(u)];
                load[static_cast<size_t>(to)] += w[static_cast<size_t>(u)];
                moved = true;
                break;
            }
            if (moved) break;
        }
        if (!moved) break;
    }
}

// Splits weighted units into k connected districts of similar weight: centres
// by weighted k-means, then the lightest district takes its nearest free
// neighbour, one unit at a time.
std::vector<int> BalancedDistricts(TRandom& rng, const std::vector<std::vector<int>>& adj,
                                   const std::vector<TPt>& pos, const std::vector<double>& w, int k,
                                   bool rebalance = true) {
    // Needs at least k units, so that each centre can take a distinct seed unit. w holds each
    // unit's weight and adj its neighbours.
    const size_t n = pos.size();
    const double total = std::accumulate(w.begin(), w.end(), 0.0);
    // k-means++ seeding by weight, then Lloyd iterations.
    std::vector<TPt> centres;
    // The first centre is drawn by weight; it stays at pos[0] if rounding leaves the draw
    // unresolved. Each further centre is drawn by weight times squared distance to the nearest
    // centre. Then 25 weighted Lloyd rounds move each centre to the weighted mean of its nearest
    // units, and a centre with no units stays where it is.
    centres.push_back(pos[0]);
    {
        double r = rng.Uniform() * total;
        for (size_t i = 0; i < n; ++i) {
            r -= w[i];
            if (r <= 0) {
                centres[0] = pos[i];
                break;
            }
        }
    }
    while (static_cast<int>(centres.size()) < k) {
        std::vector<double> score(n);
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            double d = 1e300;
            for (const TPt& c : centres)
                d = std::min(d, Dist(pos[i], c));
            score[i] = w[i] * d * d;
            sum += score[i];
        }
        double r = rng.Uniform() * sum;
        size_t pick = n - 1;
        for (size_t i = 0; i < n; ++i) {
            r -= score[i];
            if (r <= 0) {
                pick = i;
                break;
            }
        }
        centres.push_back(pos[pick]);
    }
    for (int iter = 0; iter < 25; ++iter) {
        std::vector<double> sx(static_cast<size_t>(k)), sy(static_cast<size_t>(k)),
            sw(static_cast<size_t>(k));
        for (size_t i = 0; i < n; ++i) {
            size_t bestC = 0;
            double bestD = 1e300;
            for (size_t c = 0; c < centres.size(); ++c) {
                const double d = Dist(pos[i], centres[c]);
                if (d < bestD) bestD = d, bestC = c;
            }
            sx[bestC] += pos[i].x * w[i], sy[bestC] += pos[i].y * w[i], sw[bestC] += w[i];
        }
        for (size_t c = 0; c < centres.size(); ++c)
            if (sw[c] > 0) centres[c] = {sx[c] / sw[c], sy[c] / sw[c]};
    }
    // Seed units: the unit nearest each centre (distinct).
    std::vector<int> owner(n, -1);
    std::vector<double> load(static_cast<size_t>(k), 0);
    using TItem = std::pair<double, int>;
    std::vector<std::priority_queue<TItem, std::vector<TItem>, std::greater<>>> frontier(
        static_cast<size_t>(k));
    // Taking only units that are still free keeps the seeds distinct even if two centres land on
    // the same spot.
    for (int c = 0; c < k; ++c) {
        int bestU = -1;
        double bestD = 1e300;
        for (size_t i = 0; i < n; ++i)
            if (owner[i] < 0 && Dist(pos[i], centres[static_cast<size_t>(c)]) < bestD)
                bestD = Dist(pos[i], centres[static_cast<size_t>(c)]), bestU = static_cast<int>(i);
        owner[static_cast<size_t>(bestU)] = c;
        load[static_cast<size_t>(c)] += w[static_cast<size_t>(bestU)];
        for (int v : adj[static_cast<size_t>(bestU)])
            frontier[static_cast<size_t>(c)].push(
                {Dist(pos[static_cast<size_t>(v)], centres[static_cast<size_t>(c)]), v});
    }
    // In each round, the lightest district that still has a free neighbour takes the frontier unit
    // nearest its centre. Stale entries for units already taken are popped first, and ties in load
    // go to the lower district number. Districts grow only by neighbours, so each stays connected;
    // the loop ends when no frontier holds a free unit.
    for (;;) {
        int pick = -1;
        for (int c = 0; c < k; ++c) {
            auto& f = frontier[static_cast<size_t>(c)];
            while (!f.empty() && owner[static_cast<size_t>(f.top().second)] >= 0)
                f.pop();
            if (!f.empty() &&
                (pick < 0 || load[static_cast<size_t>(c)] < load[static_cast<size_t>(pick)]))
                pick = c;
        }
        if (pick < 0) break;
        auto& f = frontier[static_cast<size_t>(pick)];
        const int u = f.top().second;
        f.pop();
        owner[static_cast<size_t>(u)] = pick;
        load[static_cast<size_t>(pick)] += w[static_cast<size_t>(u)];
        for (int v : adj[static_cast<size_t>(u)])
            if (owner[static_cast<size_t>(v)] < 0)
                f.push({Dist(pos[static_cast<size_t>(v)], centres[static_cast<size_t>(pick)]), v});
    }
    // Units no district could reach (none in a connected map) join the nearest centre.
    for (size_t i = 0; i < n; ++i)
        if (owner[i] < 0) {
            int bestC = 0;
            for (int c = 1; c < k; ++c)
                if (Dist(pos[i], centres[static_cast<size_t>(c)]) <
                    Dist(pos[i], centres[static_cast<size_t>(bestC)]))
                    bestC = c;
            owner[i] = bestC;
            load[static_cast<size_t>(bestC)] += w[i];
        }
    if (rebalance) Rebalance(adj, w, owner, load);
    return owner;
}

} // namespace

// Base density runs from 6 to 16 with the rural field. Each town within 6 radii adds a Gaussian
// bump: its full peak at the centre and about 37 % of it one radius out. Beyond 6 radii the bump
// would be e^−36 of the peak, so it is left out.
double TQuenaraGeo::Density(TPt p) const {
    double d = 6 + 10 * (0.5 + 0.5 * (*Rural)(p));
    for (const TTown& t : Towns) {
        const double r = Dist(p, t.At) / t.Radius;
        if (r < 6) d += t.Peak * std::exp(-r * r);
    }
    return d;
}

const TPlan& TQuenaraGeo::Plan(const std::string& name) const {
    for (const TPlan& p : Plans)
        if (p.Name == name) return p;
    // An unknown plan name throws std::runtime_error.
    throw std::runtime_error("no districting plan " + name);
}

int TQuenaraGeo::CapitalCode() const {
    for (const TMunicipioGeo& m : Municipios)
        if (m.Capital) return m.Code;
    // Returns 0 when no municipality is flagged as capital.
    return 0;
}

std::string TPlan::DistrictName(int d, const std::vector<TMunicipioGeo>& municipios) const {
    const std::string number = Roman ? ::Roman(d) : std::to_string(d);
    // HeadMunicipio holds a 1-based municipality code, and municipios is indexed by code − 1, as
    // BuildGeography lays it out.
    return "Distrito " + number + ". " +
           municipios[static_cast<size_t>(HeadMunicipio[static_cast<size_t>(d)] - 1)].SeatName;
}

TQuenaraGeo BuildGeography(const TGeoOptions& options) {
    TRandom rng(options.Seed);
    TQuenaraGeo geo;
    // Seven waves of 40–160 km give the slow rural variation that Density reads.
    geo.Rural = std::make_shared<TDensityField>(rng, 7, 40000, 160000);

    // Outline and lake.
    TPolygon lake;
    const TPolygon outline = MakeOutline(rng, lake);
    geo.Outline = TGeom::Polygon(outline);
    // A prepared outline answers the many point-in-state tests below.
    const TPrepared inState(geo.Outline);
    double bxmin, bymin, bxmax, bymax;
    geo.Outline.Bounds(bxmin, bymin, bxmax, bymax);

    // Towns: the capital and a few smaller ones, well apart.
    auto randomInside = [&]() {
        for (;;) {
            const TPt p{rng.Uniform(bxmin, bxmax), rng.Uniform(bymin, bymax)};
            if (inState.Contains(p)) return p;
        }
    };
    const TPt capital{bxmin + 0.58 * (bxmax - bxmin), bymin + 0.55 * (bymax - bymin)};
    geo.Towns.push_back({capital, 4200, 6500});
    // Seven more towns are drawn by rejection. Each must lie over 55 km from the capital, over 38
    // km from every town already placed, and over 12 km from the lake.
    while (geo.Towns.size() < 8) {
        const TPt p = randomInside();
        bool ok = Dist(p, capital) > 55000;
        for (const auto& t : geo.Towns)
            ok = ok && Dist(p, t.At) > 38000;
        ok = ok && TGeom::Polygon(lake).Distance(TGeom::Point(p)) > 12000;
        if (ok) geo.Towns.push_back({p, rng.Uniform(700, 2200), rng.Uniform(2200, 3600)});
    }

    // Samples of the electors' density: a coarse grid, finer around towns.
    std::vector<TSample> samples;
    const double coarse = 400, fine = 80;
    auto nearTown = [&](TPt p) {
        for (const auto& t : geo.Towns)
            if (Dist(p, t.At) < 2.6 * t.Radius) return true;
        return false;
    };
    for (double y = bymin + coarse / 2; y < bymax; y += coarse)
        for (double x = bxmin + coarse / 2; x < bxmax; x += coarse) {
            const TPt p{x, y};
            if (nearTown(p) || !inState.Contains(p)) continue;
            // A sample's weight is density per km² times its square's area in km². A 400 × 400 m
            // square is 0.16 km², so density 10 gives 1.6 unscaled electors.
            samples.push_back({p, geo.Density(p) * coarse * coarse / 1e6, coarse});
        }
    for (const auto& t : geo.Towns) {
        const double reach = 2.6 * t.Radius;
        // 80 m points cover each town's 2.6-radius reach, where the coarse pass placed none.
        const double x0 = std::floor((t.At.x - reach) / coarse) * coarse;
        const double y0 = std::floor((t.At.y - reach) / coarse) * coarse;
        for (double y = y0 + fine / 2; y < t.At.y + reach; y += fine)
            for (double x = x0 + fine / 2; x < t.At.x + reach; x += fine) {
                const TPt p{x, y};
                if (!nearTown(p)) continue;
                // Each fine point belongs to the first town that reaches it.
                bool first = true;
                for (const auto& o : geo.Towns) {
                    // Only towns earlier in the list are checked, so a point within two towns'
                    // reach is sampled once, by the first.
                    if (&o == &t) break;
                    if (Dist(p, o.At) < 2.6 * o.Radius) first = false;
                }
                if (!first || !inState.Contains(p)) continue;
                samples.push_back({p, geo.Density(p) * fine * fine / 1e6, fine});
            }
    }
    double total = 0;
    for (const TSample& s : samples)
        total += s.w;
    // scale makes the samples sum to options.Electors; perSection is the mean number of electors
    // per section.
    const double scale = options.Electors / total;
    const double perSection = options.Electors / options.Sections;

    // Section seeds: dart throwing, drawn by weight, kept apart by a distance
    // that shrinks where people live.
    std::vector<double> cumulative(samples.size());
    {
        double acc = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            cumulative[i] = acc += samples[i].w;
    }
    auto drawSample = [&]() -> const TSample& {
        const double r = rng.Uniform() * cumulative.back();
        const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), r);
        // The clamp covers a draw equal to the last cumulative value, for which upper_bound
        // returns the end.
        return samples[static_cast<size_t>(
            std::min<long>(it - cumulative.begin(), static_cast<long>(samples.size()) - 1))];
    };
    std::vector<TPt> seeds;
    TPointHash seedHash(1000);
    double k = 0.95;
    int misses = 0;
    while (static_cast<int>(seeds.size()) < options.Sections) {
        const TSample& s = drawSample();
        const TPt p{s.p.x + rng.Uniform(-s.cell / 2, s.cell / 2),
                    s.p.y + rng.Uniform(-s.cell / 2, s.cell / 2)};
        // density·scale is electors per km², so perSection over it is the area in km² a section
        // needs, and its square root times 1000 is a spacing in metres. For example, 1000 electors
        // at 100 per km² need 10 km², about 3162 m, or 3004 m with k = 0.95.
        const double spacing = k * 1000 * std::sqrt(perSection / (geo.Density(p) * scale));
        if (!inState.Contains(p) || seedHash.AnyWithin(p, spacing)) {
            // After 4000 misses in a row, the spacing shrinks by 5 %, so a crowded state still
            // accepts new seeds.
            if (++misses > 4000) {
                k *= 0.95;
                misses = 0;
            }
            continue;
        }
        misses = 0;
        seedHash.Add(p, static_cast<int>(seeds.size()));
        seeds.push_back(p);
    }

    // Section cells.
    std::vector<TGeom> points;
    for (const TPt& p : seeds)
        points.push_back(TGeom::Point(p));
    const TGeom sites = TGeom::Collection(points);
    // The envelope reaches 20 km past the bounds, so outer cells are closed beyond the outline
    // before clipping.
    const TGeom envelope = TGeom::Polygon({{{bxmin - 20000, bymin - 20000},
                                            {bxmax + 20000, bymin - 20000},
                                            {bxmax + 20000, bymax + 20000},
                                            {bxmin - 20000, bymax + 20000}}});
    const TGeom cells = sites.Voronoi(envelope);
    std::vector<TGeom> sectionShapes(seeds.size());
    for (int i = 0; i < cells.NumGeometries(); ++i) {
        const TGeom cell = cells.GeometryN(i);
        // Cells come back in their own order. The seed nearest any interior point of a Voronoi
        // cell is that cell's site, which ties each clipped cell to its section.
        const int site = seedHash.Nearest(cell.PointOnSurface().AsPoint());
        sectionShapes[static_cast<size_t>(site)] = cell.Intersection(geo.Outline).Polygonal();
    }

    // Electors of each section: the samples nearest its seed.
    std::vector<double> electors(seeds.size(), 0);
    for (const TSample& s : samples)
        electors[static_cast<size_t>(seedHash.Nearest(s.p))] += s.w * scale;

    // Adjacency: cells that share an edge.
    const size_t n = seeds.size();
    std::vector<std::array<double, 4>> boxes(n);
    for (size_t i = 0; i < n; ++i)
        sectionShapes[i].Bounds(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]);
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return boxes[a][0] < boxes[b][0]; });
    std::vector<std::vector<int>> adj(n);
    // Sweeps by left edge: the inner loop stops once a box starts more than 1 m right of a's right
    // edge. Boxes more than 1 m apart in y are skipped before the exact test.
    for (size_t oi = 0; oi < n; ++oi) {
        const size_t a = order[oi];
        for (size_t oj = oi + 1; oj < n && boxes[order[oj]][0] <= boxes[a][2] + 1; ++oj) {
            const size_t b = order[oj];
            if (boxes[b][1] > boxes[a][3] + 1 || boxes[b][3] < boxes[a][1] - 1) continue;
            if (!sectionShapes[a].Intersects(sectionShapes[b])) continue;
            const TGeom common = sectionShapes[a].Intersection(sectionShapes[b]);
            double x0, y0, x1, y1;
            common.Bounds(x0, y0, x1, y1);
            if (std::hypot(x1 - x0, y1 - y0) < 1.0) continue; // a corner, not an edge
            adj[a].push_back(static_cast<int>(b));
            adj[b].push_back(static_cast<int>(a));
        }
    }
    for (auto& list : adj)
        std::sort(list.begin(), list.end());

    // Municipalities: seeds spread by a softened density, the capital's kept
    // clear so that it holds the dense core; regions grown over the sections.
    std::vector<int> muniSeeds{seedHash.Nearest(capital)};
    {
        std::vector<double> muniWeight(n), muniCum(n);
        for (size_t i = 0; i < n; ++i)
            muniWeight[i] = sectionShapes[i].Area() * std::pow(geo.Density(seeds[i]), 0.6);
        std::partial_sum(muniWeight.begin(), muniWeight.end(), muniCum.begin());
        // The base spacing derives from the mean municipality area. Each try scales it by
        // (12/density)^0.3, which is tighter where density is high, and by a random factor of
        // 0.45–1.6.
        double km = 0.95 * std::sqrt(geo.Outline.Area() / options.Municipios / 1.436);
        int tries = 0;
        while (static_cast<int>(muniSeeds.size()) < options.Municipios) {
            const double r = rng.Uniform() * muniCum.back();
            const auto i = static_cast<size_t>(std::upper_bound(muniCum.begin(), muniCum.end(), r) -
                                               muniCum.begin());
            if (i >= n) continue;
            const TPt p = seeds[i];
            const double spacing =
                km * std::pow(12.0 / geo.Density(p), 0.3) * rng.Uniform(0.45, 1.6);
            // Other seeds stay over 13 km from the capital, and the distance test against every
            // seed also rejects a section that is already chosen.
            bool ok = Dist(p, capital) > 13000;
            for (int s : muniSeeds)
                ok = ok && Dist(p, seeds[static_cast<size_t>(s)]) >= spacing;
            if (ok) {
                muniSeeds.push_back(static_cast<int>(i));
                tries = 0;
            } else if (++tries > 3000) {
                km *= 0.96;
                tries = 0;
            }
        }
    }
    const TDensityField wiggle(rng, 9, 6000, 30000);
    const std::vector<int> region = GrowRegions(adj, seeds, muniSeeds, wiggle);

    // Names, then codes in alphabetical order of the names.
    const std::vector<std::string> names = MunicipalityNames(rng, options.Municipios);
    std::vector<int> byName(static_cast<size_t>(options.Municipios));
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(), [&](int a, int b) {
        return CollationKey(names[static_cast<size_t>(a)]) <
               CollationKey(names[static_cast<size_t>(b)]);
    });
    std::vector<int> codeOfRegion(static_cast<size_t>(options.Municipios));
    // Codes 1..M follow the collation order of the names, and Municipios is stored by code − 1.
    // Region 0, grown from the capital's seed, is the capital.
    for (size_t rank = 0; rank < byName.size(); ++rank)
        codeOfRegion[static_cast<size_t>(byName[rank])] = static_cast<int>(rank) + 1;
    geo.Municipios.resize(static_cast<size_t>(options.Municipios));
    for (int r = 0; r < options.Municipios; ++r) {
        TMunicipioGeo& m =
            geo.Municipios[static_cast<size_t>(codeOfRegion[static_cast<size_t>(r)] - 1)];
        m.Code = codeOfRegion[static_cast<size_t>(r)];
        m.Name = names[static_cast<size_t>(r)];
        m.SeatName = SeatName(rng, m.Name);
        m.Seat = seeds[static_cast<size_t>(muniSeeds[static_cast<size_t>(r)])];
        m.Capital = r == 0;
    }

    // Sections numbered by municipality, then north to south, west to east.
    std::vector<size_t> sectionOrder(n);
    std::iota(sectionOrder.begin(), sectionOrder.end(), 0);
    auto codeOf = [&](size_t i) { return codeOfRegion[static_cast<size_t>(region[i])]; };
    // Within a municipality, sections go in 2 km bands from north (larger y) to south, then west
    // to east. After this, Sections[i].Number is i + 1.
    std::sort(sectionOrder.begin(), sectionOrder.end(), [&](size_t a, size_t b) {
        if (codeOf(a) != codeOf(b)) return codeOf(a) < codeOf(b);
        const long ba = std::lround(-seeds[a].y / 2000), bb = std::lround(-seeds[b].y / 2000);
        if (ba != bb) return ba < bb;
        return seeds[a].x < seeds[b].x;
    });
    std::vector<int> newIndex(n);
    for (size_t k2 = 0; k2 < n; ++k2)
        newIndex[sectionOrder[k2]] = static_cast<int>(k2);
    geo.Sections.resize(n);
    for (size_t i = 0; i < n; ++i) {
        TSectionGeo& s = geo.Sections[static_cast<size_t>(newIndex[i])];
        s.Number = newIndex[i] + 1;
        s.Municipio = codeOf(i);
        s.Shape = sectionShapes[i];
        s.Center = seeds[i];
        // Electors are rounded, with a floor of 60 even for sections whose samples were few.
        s.Electors = std::max(60.0, std::round(electors[i]));
        for (int v : adj[i])
            s.Neighbours.push_back(newIndex[static_cast<size_t>(v)]);
        std::sort(s.Neighbours.begin(), s.Neighbours.end());
    }
    for (TMunicipioGeo& m : geo.Municipios) {
        std::vector<const TGeom*> parts;
        for (const TSectionGeo& s : geo.Sections)
            if (s.Municipio == m.Code) {
                parts.push_back(&s.Shape);
                m.Electors += s.Electors;
            }
        m.Shape = TGeom::UnaryUnion(parts).Polygonal();
    }

    // District plans.
    std::vector<std::vector<int>> sAdj(n);
    std::vector<TPt> sPos(n);
    std::vector<double> sW(n);
    for (size_t i = 0; i < n; ++i) {
        sAdj[i] = geo.Sections[i].Neighbours;
        sPos[i] = geo.Sections[i].Center;
        sW[i] = geo.Sections[i].Electors;
    }
    const int capitalCode = geo.CapitalCode();
    // Districts are made of whole municipalities, except those too large for
    // one district, which are split by sections (the capital always is).
    const double totalElectors = std::accumulate(sW.begin(), sW.end(), 0.0);
    // A unit is either one section, placed at the section centre, or a whole municipality, placed
    // at its seat. Sections of the capital and of municipalities above splitAbove electors become
    // units of their own. Unit adjacency joins units whose sections touch, without duplicates.
    auto makeUnits = [&](double splitAbove, std::vector<int>& unitOf, std::vector<TPt>& uPos,
                         std::vector<double>& uW, std::vector<std::vector<int>>& uAdj) {
        unitOf.assign(n, -1);
        uPos.clear();
        uW.clear();
        std::vector<int> muniUnit(geo.Municipios.size() + 1, -1);
        for (size_t i = 0; i < n; ++i) {
            const int code = geo.Sections[i].Municipio;
            const TMunicipioGeo& m = geo.Municipios[static_cast<size_t>(code - 1)];
            if (code == capitalCode || m.Electors > splitAbove) {
                unitOf[i] = static_cast<int>(uPos.size());
                uPos.push_back(geo.Sections[i].Center);
                uW.push_back(geo.Sections[i].Electors);
            } else {
                if (muniUnit[static_cast<size_t>(code)] < 0) {
                    muniUnit[static_cast<size_t>(code)] = static_cast<int>(uPos.size());
                    uPos.push_back(m.Seat);
                    uW.push_back(0);
                }
                unitOf[i] = muniUnit[static_cast<size_t>(code)];
                uW[static_cast<size_t>(unitOf[i])] += geo.Sections[i].Electors;
            }
        }
        uAdj.assign(uPos.size(), {});
        for (size_t i = 0; i < n; ++i)
            for (int v : sAdj[i]) {
                const int ua = unitOf[i], ub = unitOf[static_cast<size_t>(v)];
                if (ua != ub) uAdj[static_cast<size_t>(ua)].push_back(ub);
            }
        for (auto& l : uAdj) {
            std::sort(l.begin(), l.end());
            l.erase(std::unique(l.begin(), l.end()), l.end());
        }
    };

    struct TPlanSpec {
        const char* name;
        int count;
        bool roman, withShapes;
    };
    std::vector<TPlanSpec> specs = {{"LOC1977", 18, true, false},  {"LOC1980", 18, true, false},
                                    {"LOC2001", 24, false, true},  {"FED1979", 13, true, false},
                                    {"FED1997", 13, false, false}, {"FED2005", 12, false, false}};
    // With NationalDistricts set, only one federal plan with that many districts is made, without
    // rebalancing and without resectioning.
    const bool national = options.NationalDistricts > 0;
    if (national) specs = {{"FED2005", options.NationalDistricts, false, false}};
    for (const TPlanSpec& spec : specs) {
        TPlan plan;
        plan.Name = spec.name;
        plan.Count = spec.count;
        plan.Roman = spec.roman;
        std::vector<int> unitOf;
        std::vector<TPt> uPos;
        std::vector<double> uW;
        std::vector<std::vector<int>> uAdj;
        // Municipalities are split above 60 % of a mean district; with 1,000,000 electors and 18
        // districts that is about 33,333.
        makeUnits(0.6 * totalElectors / spec.count, unitOf, uPos, uW, uAdj);
        const std::vector<int> byUnit =
            BalancedDistricts(rng, uAdj, uPos, uW, spec.count, !national);
        std::vector<int> raw(n);
        for (size_t i = 0; i < n; ++i)
            raw[i] = byUnit[static_cast<size_t>(unitOf[i])];
        // Number districts in reading order of their weighted centres.
        std::vector<double> cx(static_cast<size_t>(spec.count)), cy(cx.size()), cw(cx.size());
        for (size_t i = 0; i < n; ++i) {
            const auto d = static_cast<size_t>(raw[i]);
            cx[d] += sPos[i].x * sW[i], cy[d] += sPos[i].y * sW[i], cw[d] += sW[i];
        }
        std::vector<int> ids(cx.size());
        std::iota(ids.begin(), ids.end(), 0);
        // Districts are numbered by weighted centre in 45 km bands from north to south, then west
        // to east.
        std::sort(ids.begin(), ids.end(), [&](int a, int b) {
            const auto ua = static_cast<size_t>(a), ub = static_cast<size_t>(b);
            const long ba = std::lround(-(cy[ua] / cw[ua]) / 45000),
                       bb = std::lround(-(cy[ub] / cw[ub]) / 45000);
            if (ba != bb) return ba < bb;
            return cx[ua] / cw[ua] < cx[ub] / cw[ub];
        });
        std::vector<int> number(cx.size());
        for (size_t r = 0; r < ids.size(); ++r)
            number[static_cast<size_t>(ids[r])] = static_cast<int>(r) + 1;
        plan.SectionDistrict.resize(n);
        for (size_t i = 0; i < n; ++i)
            plan.SectionDistrict[i] = number[static_cast<size_t>(raw[i])];
        // Head town: the seat of the municipality with most electors in the district.
        plan.HeadMunicipio.assign(static_cast<size_t>(spec.count) + 1, 0);
        for (int d = 1; d <= spec.count; ++d) {
            std::map<int, double> byMuni;
            for (size_t i = 0; i < n; ++i)
                if (plan.SectionDistrict[i] == d) byMuni[geo.Sections[i].Municipio] += sW[i];
            int best = 0;
            double bestW = -1;
            for (const auto& [code, w] : byMuni)
                if (w > bestW) bestW = w, best = code;
            plan.HeadMunicipio[static_cast<size_t>(d)] = best;
        }
        if (spec.withShapes) {
            // Shapes are built only for plans that ask for them, again indexed from 1.
            plan.Shapes.resize(static_cast<size_t>(spec.count) + 1);
            for (int d = 1; d <= spec.count; ++d) {
                std::vector<const TGeom*> parts;
                for (size_t i = 0; i < n; ++i)
                    if (plan.SectionDistrict[i] == d) parts.push_back(&geo.Sections[i].Shape);
                plan.Shapes[static_cast<size_t>(d)] = TGeom::UnaryUnion(parts).Polygonal();
            }
        }
        geo.Plans.push_back(std::move(plan));
    }
    // Resectioning is built from the finished geography, so it comes last.
    if (!national) geo.Resectioning = std::make_shared<const TResectioning>(BuildResectioning(geo));
    return geo;
}
