/*
 * Registers the particle effect component; its behaviour is inline in the header.
 */
#include "platform/render/particle_effect.h"

namespace platform {
VELKOR_COMPONENT(ParticleEffect);
}  // namespace platform
