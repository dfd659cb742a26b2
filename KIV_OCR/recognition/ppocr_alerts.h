// What the PP-OCR adapter has to tell the user, behind a seam that the windows
// fill at start-up. Until they do, each report is logged. Reports arrive on the
// main thread (queued there by the adapter).
#pragma once

#include <memory>

class PagixOCRAdapter;

class PPOCRAlerts {
public:
    virtual ~PPOCRAlerts() = default;
    // The adapter's model is not ready: show the library's error text
    // (adapter->out_info()) and offer "去设置" (settings at tab 2), "取消" and
    // "设置完成重新加载" (adapter->reload_selected_model()). The adapter may be
    // null (one not owned by a shared_ptr): then no text and no reload.
    virtual void not_ready(const std::shared_ptr<PagixOCRAdapter>& adapter) = 0;
};

// The installed alerts (never null: a logging one until replaced).
std::shared_ptr<PPOCRAlerts> ppocr_alerts();
// Installs the alerts; null restores the logging one.
void set_ppocr_alerts(std::shared_ptr<PPOCRAlerts> alerts);
