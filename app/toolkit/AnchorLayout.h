#pragma once
// A layout for a window drawn at one designed size: at that size every widget
// stands exactly where the design put it; at any other size each widget moves
// and grows by fixed fractions of the difference (a list that takes all the
// extra height, a column of pictures that moves right with the edge, ...).
// Widgets not added keep their place.
#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>
#include <optional>

namespace velmora {

// Fractions of the difference from the designed size: how far a widget moves
// and how much it grows, across and down.
struct Anchor {
  double moveX = 0;
  double moveY = 0;
  double growWidth = 0;
  double growHeight = 0;
  // How much the width changes, in the same way, while narrower than
  // designed; growWidth when not given (a button that keeps its size in a
  // larger window but must still fit a smaller one).
  std::optional<double> shrinkWidth = std::nullopt;
};

class AnchorLayout : public QLayout {
 public:
  // Sets itself as parent's layout. parent is never made smaller than
  // minimumSize.
  AnchorLayout(QWidget* parent, QSize designedSize, QSize minimumSize);
  ~AnchorLayout() override;

  // widget (a child of the parent) keeps its present geometry as its
  // designed place.
  void addAnchored(QWidget* widget, Anchor anchor);

  // The place of a widget designed at designed, for the difference delta.
  static QRect placeFor(const QRect& designed, const Anchor& anchor, QSize delta);

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return int(entries_.size()); }
  QSize sizeHint() const override { return designedSize_; }
  QSize minimumSize() const override { return minimumSize_; }
  void setGeometry(const QRect& rect) override;

 private:
  struct Entry {
    QLayoutItem* item;
    QRect designed;
    Anchor anchor;
  };
  QSize designedSize_;
  QSize minimumSize_;
  QList<Entry> entries_;
};

}  // namespace velmora
