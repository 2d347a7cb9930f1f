#pragma once
// Why the last DirectDrawCreate failed, in English, where the driver knows more than its
// result code says (a setting it cannot use, a format the display does not offer): the
// caller that reports the failure names the cause after its own message.
#include <string>

namespace ddraw {

// Drivers: the cause of the failure about to be returned.
void NoteFailure(std::string why);
// The cause noted since the last DirectDrawCreate began, and forgets it; "" if none.
std::string TakeFailureNote();
// DirectDrawCreate, as it begins: an earlier call's cause is not this one's.
void ClearFailureNote();

}  // namespace ddraw
