// The factor conditions dialog of stage 3 on the screen: the number of factors and the minimum
// eigenvalue, both set afresh to their defaults every time the dialog opens. Positions are column,
// row inside the work window.
#pragma once

#include <string>

#include "core/matrix.h"
#include "screen/toolkit.h"
#include "stageui/stageui.h"

namespace screenui {

// Opens "< SET FACTOR CONDITIONS >" and runs it until "3. Begin Analysis" is chosen. The answer's
// factorCount lies in 1..variableCount (unless variableCount is below 1), its minEigenvalue > 0.
stageui::FactorConditions SetFactorConditions(int variableCount);

void ShowFactorConditions(const stageui::FactorConditions& conditions);
// Draws the line of choice '1', '2' or '3' in `mode`; other characters draw nothing. Normal
// mode is set afterwards in every case.
void DrawConditionLine(char choice, screen::VideoMode mode);
void DrawConditionMenu();
// A digit highlights its line, Enter confirms it; Enter with nothing highlighted is ignored.
char SelectCondition();
// The prompts offer the current value for editing and return the first valid answer.
int AskFactorCount(int factorCount, int upperBound);
core::Real AskMinEigenvalue(core::Real minEigenvalue);

}  // namespace screenui
