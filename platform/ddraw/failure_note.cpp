#include "ddraw/failure_note.h"

#include <utility>

namespace ddraw {
namespace {

// The display library runs on the program's one thread.
std::string note;

}  // namespace

void NoteFailure(std::string why) { note = std::move(why); }

std::string TakeFailureNote() { return std::exchange(note, std::string()); }

void ClearFailureNote() { note.clear(); }

}  // namespace ddraw
