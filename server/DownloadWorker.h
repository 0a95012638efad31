// The download worker: fetches the detector's update files into the buffers
// of the shared state, then hands over to the transfer worker of the link.
#pragma once

class WorkerHost;

void DownloadWorker(WorkerHost& host);
