// The start-up benchmark's minimal programs on the same platform as ours:
//   velamar_startup_peer window PICTURE   a frameless window showing a picture
//   velamar_startup_peer document FILE    a web view showing a local page,
//                                         filling the screen
// They do nothing else, and run until they are ended.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class TPictureWindow : public QWidget {
public:
    explicit TPictureWindow(QImage picture)
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          FPicture(std::move(picture)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(FPicture.size());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, FPicture);
    }

private:
    QImage FPicture;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "window") != 0 && std::strcmp(argv[1], "document") != 0)) {
        std::fprintf(stderr, "usage: %s window PICTURE | document FILE\n", argv[0]);
        return 2;
    }
    const bool document = std::strcmp(argv[1], "document") == 0;
    if (document) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (document) {
        QWebEngineView view;
        view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
        view.showMaximized();
        return QApplication::exec();
    }
    TPictureWindow window{QImage(QString::fromLocal8Bit(argv[2]))};
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->geometry().center() - QPoint(window.width() / 2, window.height() / 2));
    window.show();
    return QApplication::exec();
}
