// A card's texts, held or put away.
#include "payload/card_text.h"

namespace tv::payload {

// Moves long card texts into a park file and reads them back: a set file_ means the text lies at
// place_, otherwise held_ has it.
void CardText::park(const std::shared_ptr<files::ParkFile>& file) {
  if (file == nullptr || file_ != nullptr || held_.size() < kParkFrom) return;
  if (file->reserveHeldRoom(held_.size())) return;
  Result<files::ParkFile::Place> place = file->put(held_);
  if (!place) return;
  file_ = file;
  place_ = *place;
  // Swapping with an empty string gives the buffer back, where clear() could keep its capacity
  // allocated.
  std::string().swap(held_);
}

CardText::Whole CardText::whole() const {
  if (file_ == nullptr) return Whole::viewing(held_);
  std::string read;
  if (Error e = file_->read(place_, read)) throw UnreadableCardText("read parked card text: " + e.message());
  return Whole::owning(std::move(read));
}

json::Opt<CardText> asCardText(json::Opt<std::string> text) {
  if (text.hasValue()) return json::Opt<CardText>(CardText(std::move(*text)));
  return text.present() ? json::Opt<CardText>::null() : json::Opt<CardText>();
}

}  // namespace tv::payload
