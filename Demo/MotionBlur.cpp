#include "Demo/MotionBlur.h"

MotionBlur::MotionBlur() = default;
MotionBlur::~MotionBlur() = default;

void MotionBlur::Render() {}
