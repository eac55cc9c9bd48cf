/*
 * Loads the system trust store on the first get and keeps it.
 */
#include "support/trust_store.h"

namespace support {

const TrustStore& SystemTrustStore::get() {
  if (!loaded_) {
    loaded_ = load_system_trust_store();
  }
  return *loaded_;
}

}  // namespace support
