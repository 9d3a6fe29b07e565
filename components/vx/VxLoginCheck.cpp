/*
 * Recomputes the login proof from digest and nonce; without either, the login fails.
 */
#include "components/vx/VxProto.h"
#include "components/vx/VxTypes.h"

bool VxLoginFits(const VxLoginCheck& check, const char* digest) {
  if (!digest || !*digest || !check.szNonce[0]) return false;
  return vxproto::ProofEquals(vxproto::LoginProof(digest, check.szNonce), check.szProof);
}
