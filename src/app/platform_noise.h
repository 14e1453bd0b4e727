// The offscreen platform of unattended runs says, for every window shown, that
// it cannot raise it or pass its size hints on ("This plugin does not support
// raise()"). Nothing is wrong and nobody can act on it, so those lines are
// kept out of the program's standard error, where the day's log goes.
#pragma once

namespace nimbra::app {

// Drops the platform's "This plugin does not support ..." warnings; every
// other message goes where it went before.
void dropPlatformNoise();

} // namespace nimbra::app
