#pragma once

// The five pages of the main window, in tab order.

#include "pages/ProtectedSetsPage.h"
#include "pages/ActivityLogPage.h"
#include "pages/OptionsPage.h"
#include "pages/HelpPage.h"
#include "pages/SafetyPage.h"
