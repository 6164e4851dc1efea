// The lab service and the service test environment of the service tests, compiled into this
// test program for the order wizard's end-to-end test.
#include "service/LabService_support.cpp"
#include "service/ServiceTest_support.cpp"
