// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The class library's SysUtils unit, as the program includes it: each part has its own file.
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/NumberText.h"
