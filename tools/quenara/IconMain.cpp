// quenara-icon: the program's icon from the generated state outline.
//   quenara-icon STATE.shp OUTDIR
// writes OUTDIR/hicolor/scalable/apps/velamar.svg and
// OUTDIR/hicolor/NxN/apps/velamar.png for the usual menu sizes.
#include "Icon.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    // A wrong argument count prints the usage and exits with 2. Any exception from reading,
    // fitting or writing exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: quenara-icon STATE.shp OUTDIR\n");
        return 2;
    }
    try {
        namespace fs = std::filesystem;
        // A margin of 0.14 on each side leaves the outline at most 72% of the icon, which keeps it
        // within the 8/256 inset of the square.
        const std::vector<TIconRing> rings = FitIconRings(ReadOutlineRings(argv[1]), 0.14);
        const fs::path out = fs::path(argv[2]) / "hicolor";
        fs::create_directories(out / "scalable" / "apps");
        const std::string svg = IconSvg(rings);
        if (FILE* f = std::fopen((out / "scalable" / "apps" / "velamar.svg").c_str(), "wb")) {
            // Both a short write and a failed fclose count as failure, because closing can flush
            // buffered data.
            const bool ok = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
            if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write the SVG icon");
        } else {
            throw std::runtime_error("cannot create the SVG icon");
        }
        // Each size gets its own directory, created before its PNG is written.
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            const std::string name = std::to_string(size) + "x" + std::to_string(size);
            fs::create_directories(out / name / "apps");
            WritePng(IconImage(rings, size), (out / name / "apps" / "velamar.png").string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenara-icon: %s\n", e.what());
        return 1;
    }
    return 0;
}
