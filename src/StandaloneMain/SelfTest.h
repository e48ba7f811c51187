#pragma once

#include "IntegratedTools.h"

// The installation self-test: builds the tool page once in every interface language and checks
// its title and header buttons, and makes sure the worker executable can be provided. The
// stored interface language is put back afterwards (or removed again when there was none).
// Returns 0 when everything passed, StartupExitCodes::SelfTestFailed otherwise.
int runStandaloneSelfTest(IntegratedTools::Tool tool);
