#include "PlaceholderScreens.h"

#include "TolvaneDesign/Components/SessionStage.h"
#include "TolvaneDesign/Components/TolvaneHero.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneScreen.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"

namespace farhand {

namespace {

using namespace TolvaneDesign;

// Derives the inner object names from the page's, so a test can find each part: "hostScreen" gives
// "hostScreenHero" and "hostScreenTitle". The page, hero and heading all carry the title as
// accessible name.
QWidget *titledScreen(const QString &objectName, const QString &title, QWidget *parent) {
  auto *screen = new TolvaneScreen(parent);
  screen->setObjectName(objectName);
  screen->setAccessibleName(title);
  auto *hero = new TolvaneHero;
  hero->setObjectName(objectName + QStringLiteral("Hero"));
  hero->setAccessibleName(title);
  auto *heading = new TolvaneLabel(title, TolvaneFont::title(), TolvaneColor::textPrimary);
  heading->setObjectName(objectName + QStringLiteral("Title"));
  heading->setAccessibleName(title);
  hero->addWidget(heading);
  screen->addWidget(hero);
  return screen;
}

}  // namespace

QWidget *PlaceholderScreens::hostScreen(QWidget *parent) {
  return titledScreen(QStringLiteral("hostScreen"), QStringLiteral("This computer"), parent);
}

QWidget *PlaceholderScreens::controllerScreen(QWidget *parent) {
  return titledScreen(QStringLiteral("controllerScreen"), QStringLiteral("Connect to a computer"), parent);
}

// Has no hero or heading, so its title exists only as the accessible name.
QWidget *PlaceholderScreens::remoteSessionScreen(QWidget *parent) {
  auto *stage = new SessionStage(parent);
  stage->setObjectName(QStringLiteral("remoteSessionScreen"));
  stage->setAccessibleName(QStringLiteral("Remote screen"));
  return stage;
}

}  // namespace farhand
