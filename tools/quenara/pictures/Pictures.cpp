// quenara_pictures SHPDIR OUTDIR: draws the program's pictures from the
// generated state layers (estado.shp, municipios.shp in SHPDIR).
#include "Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

// Exits with 2 on a usage error, and with 1 when the state outline is missing or any picture
// cannot be saved.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // fonts for the splash's text
    if (argc != 3) {
        std::fprintf(stderr, "usage: quenara_pictures SHPDIR OUTDIR\n");
        return 2;
    }
    const QDir shp(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QPainterPath state = ReadShapeOutline(shp.filePath(QStringLiteral("estado.shp")));
    if (state.isEmpty()) {
        std::fprintf(stderr, "quenara_pictures: no state outline in %s\n", argv[1]);
        return 1;
    }
    const QPainterPath municipios =
        ReadShapeOutline(shp.filePath(QStringLiteral("municipios.shp")), -1);
    QDir().mkpath(out);
    auto save = [&](const QImage& image, const QString& name) {
        if (image.save(out + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG")) return true;
        std::fprintf(stderr, "quenara_pictures: cannot write %s\n", qPrintable(name));
        return false;
    };
    // Calling save before "&& ok" means every picture is still attempted after an earlier failure;
    // the reverse order would skip the rest.
    bool ok = save(DrawSplash(state, municipios), QStringLiteral("splash"));
    ok = save(DrawOutlinePicture(state), QStringLiteral("participacion")) && ok;
    ok = save(DrawPrintLogo(state), QStringLiteral("logo")) && ok;
    for (const TIconPicture& icon : DrawIcons(state))
        ok = save(icon.image, QString::fromLatin1(icon.name)) && ok;
    // The same icons at scale 2, saved with the "@2x" suffix beside the normal ones.
    for (const TIconPicture& icon : DrawIcons(state, 2))
        ok = save(icon.image, QString::fromLatin1(icon.name) + QStringLiteral("@2x")) && ok;
    return ok ? 0 : 1;
}
