#include "tls/starttls.h"

#include <utility>

namespace tls {

Dialogue::Dialogue(Protocol protocol, std::string /*host*/,
                   std::string /*ehlo*/) {
  if (protocol == Protocol::tls) {
    state_ = DialogueState::ready;
  }
}

std::string Dialogue::take_output() { return {}; }

size_t Dialogue::feed(std::string_view /*bytes*/) {
  state_ = DialogueState::failed;
  reason_ = "STARTTLS is not supported yet";
  return 0;
}

void Dialogue::closed() {
  state_ = DialogueState::failed;
  reason_ = "connection closed in the STARTTLS dialogue";
}

}  // namespace tls
