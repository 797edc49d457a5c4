// The attention strip above the screen while the service origins are overridden: its sentence, on
// the canvas colour, TolvaneSpace::m in from the sides and TolvaneSpace::s from top and bottom.
// Exists only while there is a sentence to show. Main thread.
#pragma once

#include <QWidget>

namespace TolvaneDesign {
class TolvaneBanner;
}

namespace farhand {

class DevelopmentServerBanner : public QWidget {
  Q_OBJECT

 public:
  explicit DevelopmentServerBanner(const QString &text, QWidget *parent = nullptr);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  TolvaneDesign::TolvaneBanner *banner_;
};

}  // namespace farhand
