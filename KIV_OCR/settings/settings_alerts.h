// The alerts that recognition reports through its seams (the PP-OCR model is
// not ready, no speech model, a failed model download), shown as modal alerts
// through present_alert() and leading to the settings window.
#pragma once

// Installs them into ppocr_alerts() and speech_alerts(); called once at start-up.
void install_settings_alerts();
