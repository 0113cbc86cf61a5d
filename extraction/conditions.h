// The factor conditions dialog of stage 3: the number of factors and the minimum eigenvalue,
// both set afresh to their defaults every time the dialog opens. Positions are column, row
// inside the work window.
#pragma once

#include <string>

#include "resultfiles/resultfile.h"
#include "screen/toolkit.h"

namespace extraction {

// Opens "< SET FACTOR CONDITIONS >" and runs it until "3. Begin Analysis" is chosen. On return
// factorCount lies in 1..variableCount (unless variableCount is below 1) and minEigenvalue > 0.
void SetFactorConditions(int& factorCount, resultfiles::Real& minEigenvalue, int variableCount);

void ShowFactorConditions(int factorCount, resultfiles::Real minEigenvalue);
// Draws the line of choice '1', '2' or '3' in `mode`; other characters draw nothing. Normal
// mode is set afterwards in every case.
void DrawConditionLine(char choice, screen::VideoMode mode);
void DrawConditionMenu();
// A digit highlights its line, Enter confirms it; Enter with nothing highlighted is ignored.
void SelectCondition(char& choice);
void AskFactorCount(int& factorCount, int upperBound);
void AskMinEigenvalue(resultfiles::Real& minEigenvalue);

// Whole-text conversions of the two prompts: -1 (or -1.0) when the text is not a number.
int FactorCountFromText(const std::string& text);
resultfiles::Real EigenvalueFromText(const std::string& text);

}  // namespace extraction
