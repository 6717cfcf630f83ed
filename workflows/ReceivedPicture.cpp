/*
 * Counts picture bytes against one shared cap, taking them with a compare-and-swap loop.
 * ReceivedPicture gives its bytes back when they are taken out, when it is assigned over, or when
 * it ends.
 */
#include "workflows/ReceivedPicture.h"

#include <utility>

namespace velmora {

bool PictureBudget::take(std::size_t bytes) {
  std::size_t held = held_.load();
  do {
    // Written as a subtraction so that held + bytes cannot wrap around; take never lets held
    // exceed limit_.
    if (bytes > limit_ - held) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return true;
}

ReceivedPicture& ReceivedPicture::operator=(ReceivedPicture&& other) noexcept {
  if (this == &other) return *this;
  // The picture being replaced gives its own bytes back before it takes the other's.
  release();
  picture_ = std::move(other.picture_);
  budget_ = std::move(other.budget_);
  return *this;
}

Bytes ReceivedPicture::take() {
  Bytes picture = std::move(picture_);
  if (budget_) budget_->giveBack(picture.size());
  // Resetting the budget makes the later release give nothing back a second time.
  budget_.reset();
  picture_.clear();
  return picture;
}

void ReceivedPicture::release() {
  if (budget_) budget_->giveBack(picture_.size());
  budget_.reset();
}

}  // namespace velmora
