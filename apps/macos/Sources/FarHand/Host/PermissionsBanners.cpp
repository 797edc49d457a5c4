/*
 * Turns the model's list of missing permissions into a column of banners. The list itself is the
 * section's state: currentState() reads it and build() draws one banner per entry, in the order
 * given.
 */
#include "FarHand/Host/PermissionsBanners.h"

#include <QVBoxLayout>

#include "FarHand/Model/AppModel.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

namespace {
// The size is passed explicitly because a string_view need not end in a null character.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }
}  // namespace

PermissionsBanners::PermissionsBanners(AppModel &model, QWidget *parent) : DerivedSection(parent), model_(model) {
  setObjectName("permissionsBanners");
}

std::vector<PermissionKind> PermissionsBanners::currentState() const { return model_.permissions()->missing(); }

QWidget *PermissionsBanners::build(const std::vector<PermissionKind> &missing) {
  // With nothing missing there is no widget at all, rather than an empty column.
  if (missing.empty()) return nullptr;
  auto *column = new QWidget;
  auto *stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(TolvaneSpace::l);
  for (PermissionKind kind : missing) {
    auto *banner = new TolvaneBanner(TolvaneTone::attention, "exclamationmark.triangle.fill",
                                     text(missingTitle(kind)), text(consequenceWhenMissing(kind)));
    // The raw value of the kind keeps the names distinct when several banners are shown.
    banner->setObjectName(QStringLiteral("permissionBanner_%1").arg(text(rawValue(kind))));
    stack->addWidget(banner);
  }
  return column;
}

}  // namespace farhand
