// clipboard-owner TEXT [TYPE=VALUE...]: another X client for the clipboard tests. Puts TEXT as plain
// text together with the given formats on the CLIPBOARD selection of $DISPLAY, prints "ready" and
// serves it until another client takes the selection (or it is killed).
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  const QStringList arguments = QGuiApplication::arguments();
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: clipboard-owner TEXT [TYPE=VALUE...]\n");
    return 2;
  }
  auto *content = new QMimeData;
  content->setText(arguments.at(1));
  for (qsizetype i = 2; i < arguments.size(); ++i) {
    const qsizetype equals = arguments.at(i).indexOf('=');
    if (equals <= 0) return 2;
    content->setData(arguments.at(i).left(equals), arguments.at(i).mid(equals + 1).toUtf8());
  }
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->setMimeData(content, QClipboard::Clipboard);
  QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) QGuiApplication::quit();
  });
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
