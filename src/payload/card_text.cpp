// A card's texts, held or put away.
#include "payload/card_text.h"

#include <stdexcept>

namespace tv::payload {

void CardText::park(const std::shared_ptr<files::ParkFile>& file) {
  if (file == nullptr || file_ != nullptr || held_.size() < kParkFrom) return;
  Result<files::ParkFile::Place> place = file->put(held_);
  if (!place) return;
  file_ = file;
  place_ = *place;
  std::string().swap(held_);
}

CardText::Whole::Whole(const CardText& text) {
  if (text.file_ == nullptr) {
    view_ = text.held_;
    return;
  }
  if (Error e = text.file_->read(text.place_, read_)) {
    throw std::runtime_error("read parked card text: " + e.message());
  }
  view_ = read_;
}

}  // namespace tv::payload
