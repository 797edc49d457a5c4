// tamberlowen-gallery FOLDER: draws every state of the gallery (GalleryStates.h) in each of its
// options to FOLDER/NAME-OPTIONS.png, writes FOLDER/index.html showing each state's images side by
// side, and prints the index's path. Offscreen unless a display is given (QT_QPA_PLATFORM or
// DISPLAY). Exits 1 when a Qt message mentioned QPainter or an unknown symbol name while drawing
// (each is printed with the state it came from), 2 on a usage or file error. --help prints the usage
// and draws nothing; an option it does not know is refused before anything is drawn.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "../../tools/ToolCommandLine.h"
#include "GalleryMessages.h"
#include "GalleryStates.h"

namespace {

using namespace farhand::gallery;

QString htmlEscaped(const QString &text) { return text.toHtmlEscaped(); }

constexpr std::string_view kUsage =
    "usage: tamberlowen-gallery FOLDER\n"
    "Draws every screen of the application in each named state (light and dark, at the usual and the\n"
    "smallest window size) to FOLDER/NAME-OPTIONS.png, writes FOLDER/index.html and prints its path.\n"
    "Offscreen unless QT_QPA_PLATFORM or DISPLAY names a display.\n";

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, kUsage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "tamberlowen-gallery", {}))
    return *refused;
  if (argc != 2) {
    std::fprintf(stderr, "usage: tamberlowen-gallery FOLDER\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  GalleryMessages messages;
  QApplication application(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "tamberlowen-gallery: cannot make %s\n", argv[1]);
    return 2;
  }

  QString html;
  QTextStream page(&html);
  page << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Tamberlowen gallery</title>\n"
          "<style>body{font-family:sans-serif;background:#888;margin:16px}"
          "section{margin-bottom:32px}h2{font-size:15px;margin:0 0 8px}"
          ".row{display:flex;gap:16px;align-items:flex-start;flex-wrap:wrap}"
          "figure{margin:0}figcaption{font-size:12px;color:#222}img{display:block;border:1px solid #444}"
          "</style></head><body>\n<h1>Tamberlowen gallery</h1>\n";
  QStringList faults;
  int images = 0;
  for (const GalleryState &state : galleryStates()) {
    page << "<section id=\"" << htmlEscaped(state.name) << "\"><h2>" << htmlEscaped(state.name)
         << "</h2><div class=\"row\">\n";
    for (const GalleryOptions &options : optionsFor(state)) {
      const QString name = state.name + QLatin1Char('-') + options.suffix(state.surface);
      messages.setContext(name);
      QImage image;
      {
        auto scene = state.build(options);
        image = scene->widget()->grab().toImage();
      }
      const QString file = name + QStringLiteral(".png");
      if (!image.save(folder.filePath(file))) {
        std::fprintf(stderr, "tamberlowen-gallery: cannot write %s\n", qPrintable(folder.filePath(file)));
        return 2;
      }
      ++images;
      page << "<figure><img src=\"" << htmlEscaped(file) << "\" width=\"" << image.width() << "\" alt=\""
           << htmlEscaped(name) << "\"><figcaption>" << htmlEscaped(options.suffix(state.surface))
           << "</figcaption></figure>\n";
    }
    page << "</div></section>\n";
    faults << messages.take();
  }
  page << "</body></html>\n";

  QFile index(folder.filePath(QStringLiteral("index.html")));
  if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate) || index.write(html.toUtf8()) < 0) {
    std::fprintf(stderr, "tamberlowen-gallery: cannot write %s\n", qPrintable(index.fileName()));
    return 2;
  }
  index.close();
  std::fprintf(stderr, "tamberlowen-gallery: %d images of %zu states\n", images, galleryStates().size());
  for (const QString &fault : faults) std::fprintf(stderr, "tamberlowen-gallery: drawing fault: %s\n", qPrintable(fault));
  std::printf("%s\n", qPrintable(QFileInfo(index).absoluteFilePath()));
  return faults.isEmpty() ? 0 : 1;
}
