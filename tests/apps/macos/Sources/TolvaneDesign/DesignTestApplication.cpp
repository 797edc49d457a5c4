#include "DesignTestApplication.h"

#include <QVBoxLayout>

namespace TolvaneDesign::testing {

QWidget *showInHost(QWidget *view, TolvaneAppearance appearance, int width) {
  designTestApplication();
  auto *host = new QWidget;
  host->setPalette(tolvanePalette(appearance));
  auto *layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  layout->addStretch();
  host->resize(width, std::max(view->sizeHint().height(), 10) + 400);
  host->show();
  settle();
  return host;
}

}  // namespace TolvaneDesign::testing
