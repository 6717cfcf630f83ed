#pragma once
// dlib's frontal face detector with the detector's filter scan of
// FhogFilter.h in view: the scan's specialisation must be declared before
// dlib's detector code is seen, in every file that uses the detector, or
// that file would run dlib's generic scan. Include this header instead of
// dlib's detector header.
#include "engine/face/FhogFilter.h"

#include <dlib/image_processing/frontal_face_detector.h>
