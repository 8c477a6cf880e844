/*
 * Render draws nothing and ignores its strength, and construction and destruction hold no
 * resources.
 */
#include "Demo/Gauss.h"

Gauss::Gauss() = default;
Gauss::~Gauss() = default;

void Gauss::Render(float) {}
