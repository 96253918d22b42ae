// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/registry/RegistryHive.h"

#include <functional>

// The registry's store: its one file, $XDG_CONFIG_HOME/Tessiro/registry.reg, read afresh by
// every call and replaced whole under the lock that every running instance shares. A file that
// cannot be parsed is set aside and the registry starts empty; one that cannot be read is said
// once on standard error and left as it is.

using TStoreReader = std::function<LONG(const THiveKey& root)>;
using TStoreChanger = std::function<LONG(THiveKey& root, bool& changed)>;

// Runs change on a fresh read of the file under the lock that every instance shares, and saves
// what it changed before the lock is let go. A change must report whatever it changed.
LONG ChangeStore(const TStoreChanger& change);

// Runs read on the keys as the file has them now. That needs no lock, since the file is only
// ever replaced whole; setting a corrupt file aside does.
LONG ReadStore(const TStoreReader& read);

// The lock that TRegistryLock holds: taken by the first of nested holders, let go by the last.
void HoldStoreLock();
void LetGoStoreLock();
