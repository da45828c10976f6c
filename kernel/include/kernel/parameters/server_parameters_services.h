// What the job's open and save call of the workflow server's parameters:
// making the server and product parameters of a job, and importing the
// server's job record into them.
#pragma once

class jobstr;

namespace TivaneLib {

void CreateKXParameters(jobstr* job);
void CreateKXProductParameters(jobstr* job);
void UpdateKXJobParameters(jobstr* job);

}  // namespace TivaneLib
