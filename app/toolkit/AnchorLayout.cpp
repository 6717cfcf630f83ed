/*
 * Keeps each widget's designed rectangle and, on every setGeometry, places it there shifted and
 * stretched by its Anchor fractions of how far the current size differs from the designed size.
 * The layout owns its items and deletes them; takeAt hands an item back to the caller.
 */
#include "app/toolkit/AnchorLayout.h"

#include <QWidget>
#include <QtMath>

namespace velmora {

AnchorLayout::AnchorLayout(QWidget* parent, QSize designedSize, QSize minimumSize)
    : QLayout(parent), designedSize_(designedSize), minimumSize_(minimumSize) {
  setContentsMargins(0, 0, 0, 0);
}

// Deletes only the items it still holds; the widgets belong to the parent.
AnchorLayout::~AnchorLayout() {
  for (const Entry& entry : entries_) delete entry.item;
}

// The designed place is read now, so the widget must already stand at its designed geometry.
void AnchorLayout::addAnchored(QWidget* widget, Anchor anchor) {
  addChildWidget(widget);
  entries_.append({new QWidgetItem(widget), widget->geometry(), anchor});
  invalidate();
}

QRect AnchorLayout::placeFor(const QRect& designed, const Anchor& anchor, QSize delta) {
  const auto share = [](double fraction, int difference) { return qRound(fraction * difference); };
  // Example: growWidth 1 and shrinkWidth 0; 100 px narrower gives a width share of 0, so the width
  // is kept, while 100 px wider adds 100.
  const double widthShare = delta.width() < 0 ? anchor.shrinkWidth.value_or(anchor.growWidth) : anchor.growWidth;
  // Each share is rounded on its own, e.g. moveX 0.5 with delta 3 gives 2; qMax stops a large
  // shrink from producing a negative size.
  return QRect(designed.x() + share(anchor.moveX, delta.width()), designed.y() + share(anchor.moveY, delta.height()),
               qMax(0, designed.width() + share(widthShare, delta.width())),
               qMax(0, designed.height() + share(anchor.growHeight, delta.height())));
}

// Items come only through addAnchored; one added otherwise keeps its place.
void AnchorLayout::addItem(QLayoutItem* item) {
  const QRect place = item->widget() ? item->widget()->geometry() : item->geometry();
  entries_.append({item, place, Anchor{}});
}

QLayoutItem* AnchorLayout::itemAt(int index) const {
  return (index >= 0 && index < entries_.size()) ? entries_[index].item : nullptr;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
  if (index < 0 || index >= entries_.size()) return nullptr;
  return entries_.takeAt(index).item;
}

void AnchorLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QSize delta = rect.size() - designedSize_;
  for (const Entry& entry : entries_) {
    // translated moves the place from the layout's origin into the parent's coordinates.
    const QRect place = placeFor(entry.designed, entry.anchor, delta).translated(rect.topLeft());
    // The widget's own geometry, not the item's: an item would hold the
    // widget to its size hints, and the design does not follow them.
    if (QWidget* widget = entry.item->widget()) widget->setGeometry(place);
  }
}

}  // namespace velmora
