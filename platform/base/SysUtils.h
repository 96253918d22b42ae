// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The class library's SysUtils unit, as the program includes it: each part has its own file.
#include "platform/base/Clock.h"
#include "platform/base/DateTime.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FormatSettings.h"
#include "platform/base/NumberText.h"
