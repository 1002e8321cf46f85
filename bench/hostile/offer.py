# The audio offer the hostile SIP peers put in their INVITEs.
SDP = ("v=0\r\no=hostile 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio 40000 RTP/AVP 104 8 101\r\na=rtpmap:104 AMR-WB/16000\r\na=rtpmap:8 PCMA/8000\r\n"
       "a=rtpmap:101 telephone-event/16000\r\na=fmtp:101 0-15\r\na=ptime:20\r\na=sendrecv\r\n")
