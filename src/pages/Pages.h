#pragma once

// The four pages of the main window, in tab order.

#include "pages/ProtectedSetsPage.h"
#include "pages/ActivityLogPage.h"
#include "pages/OptionsPage.h"
#include "pages/HelpPage.h"
