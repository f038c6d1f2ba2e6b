-- Demo data for local runs: three enterprises' projects with their tiers, pictures and
-- products, the price list, and two selections with their files and strategies.
-- Loading it again restores the same rows.

SET NAMES utf8mb4;

-- ---------------------------------------------------------------- products

REPLACE INTO brovvik_product (product_id, product_name, product_type, shop_address, product_price, product_detail,
  product_url, enterprise_id, created_at, updated_at, brand_name, kuaishou_product_id, commission_price,
  public_commission, exclusive_commission, sales_count) VALUES
  (9001, '清透水感防晒霜 SPF50+ 50ml', 1, '杭州市西湖区文三路 90 号 悦颜旗舰店', 129.00,
   '轻薄不油腻，防水防汗，适合通勤与户外。', 'https://shop.example.com/item/9001', '100001',
   '2024-03-01 10:00:00', '2024-03-05 09:30:00', '悦颜', 0, '', '', '', ''),
  (9002, '冻干鸡肉猫粮 1.5kg', 8, '上海市浦东新区张江路 88 号 喵小鲜官方店', 89.90,
   '高蛋白冻干双拼，适合全年龄段猫咪。', 'https://shop.example.com/item/9002', '100002',
   '2024-03-02 11:00:00', '2024-03-06 15:00:00', '喵小鲜', 0, '', '', '', ''),
  (9003, '山野咖啡馆 双人下午茶套餐', 10, '成都市锦江区春熙路 12 号 2 楼', 168.00,
   '含两杯手冲咖啡与招牌甜点拼盘，周一至周日可用。', 'https://shop.example.com/item/9003', '100003',
   '2024-03-03 14:00:00', '2024-03-03 14:00:00', '山野咖啡', 0, '', '', '', ''),
  (9004, '便携榨汁杯 无线充电款', 5, '', 159.00,
   '一键榨汁，十秒出杯，续航 20 杯。', 'https://shop.example.com/item/9004', '100002',
   '2024-04-01 09:00:00', '2024-04-01 09:00:00', '轻果', 520301144563, '15.90', '10%', '15%', '3.2万'),
  (9005, '氨基酸洁面乳 120g', 1, '', 69.00,
   '温和清洁，敏感肌可用。', 'https://shop.example.com/item/9005', '100001',
   '2024-04-02 09:00:00', '2024-04-02 09:00:00', '悦颜', 520301187720, '13.80', '20%', '25%', '8.6万');

REPLACE INTO brovvik_product_photo (product_photo_id, product_id, symbol, photo_url, photo_uid, created_at) VALUES
  (9101, 9001, 1, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9001-main.jpg', 'p9001a', '2024-03-01 10:00:00'),
  (9102, 9001, 2, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9001-detail.jpg', 'p9001b', '2024-03-01 10:00:00'),
  (9103, 9002, 1, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9002-main.jpg', 'p9002a', '2024-03-02 11:00:00'),
  (9104, 9003, 1, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9003-main.jpg', 'p9003a', '2024-03-03 14:00:00'),
  (9105, 9004, 1, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9004-main.jpg', 'p9004a', '2024-04-01 09:00:00'),
  (9106, 9005, 1, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9005-main.jpg', 'p9005a', '2024-04-02 09:00:00');

-- ---------------------------------------------------------------- projects

REPLACE INTO project_info (project_id, project_name, project_status, project_type, project_platform, project_form,
  talent_type, recruit_ddl, content_type, project_detail, apply_num, recruit_num, enterprise_id, product_id,
  created_at, updated_at, fee_form, auto_fail_at, auto_task_id, auto_default_id, payment_amount, pay_at,
  fail_reason, pass_at, estimated_cost, is_read, settlement_amount, product_snap, product_photo_snap, submit_at) VALUES
  ('1000000101', '悦颜防晒霜夏日种草', 4, 1, 1, 1, '美妆护肤', '2030-06-30 23:59:59', 1,
   '收到样品后拍摄真实使用体验，突出轻薄与防晒力，图文不少于 6 张。', 0, 20, '100001', 9001,
   '2024-03-05 10:00:00', '2024-03-06 10:00:00', '1,2', NULL, 1, 1, 0, NULL, 0, '2024-03-06 10:00:00', 5000.00, 0, 0,
   '{"product_id":9001,"product_name":"清透水感防晒霜 SPF50+ 50ml","product_price":129.00,"brand_name":"悦颜"}',
   '[{"photo_url":"https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9001-main.jpg","symbol":1}]',
   '2024-03-05 12:00:00'),
  ('1000000102', '喵小鲜冻干猫粮开箱视频', 4, 1, 2, 1, '萌宠', '2030-07-15 23:59:59', 2,
   '拍摄猫咪试吃视频，时长 30 秒以上，口播产品卖点。', 0, 10, '100002', 9002,
   '2024-03-06 10:00:00', '2024-03-06 10:00:00', '2,3', NULL, 1, 1, 0, NULL, 0, '2024-03-07 10:00:00', 8000.00, 0, 0,
   '{"product_id":9002,"product_name":"冻干鸡肉猫粮 1.5kg","product_price":89.90,"brand_name":"喵小鲜"}',
   '[{"photo_url":"https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9002-main.jpg","symbol":1}]',
   '2024-03-06 12:00:00'),
  ('1000000103', '山野咖啡春熙路店探店', 6, 1, 6, 3, '美食探店', '2030-05-31 23:59:59', 1,
   '到店体验双人下午茶并在大众点评发布探店笔记。', 0, 8, '100003', 9003,
   '2024-03-03 15:00:00', '2024-03-04 15:00:00', '2', NULL, 1, 1, 0, NULL, 0, '2024-03-04 15:00:00', 2400.00, 0, 0,
   '{"product_id":9003,"product_name":"山野咖啡馆 双人下午茶套餐","product_price":168.00,"brand_name":"山野咖啡"}',
   '[{"photo_url":"https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9003-main.jpg","symbol":1}]',
   '2024-03-03 16:00:00');

REPLACE INTO project_photo (project_photo_id, photo_url, photo_uid, project_id, file_name) VALUES
  (9201, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/project/1000000101-1.jpg', 'pp101a', '1000000101', '主图.jpg'),
  (9202, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/project/1000000101-2.jpg', 'pp101b', '1000000101', '参考图.jpg'),
  (9203, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/project/1000000102-1.jpg', 'pp102a', '1000000102', '主图.jpg'),
  (9204, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/project/1000000103-1.jpg', 'pp103a', '1000000103', '门店.jpg');

-- Tiers by follower count: fee_form 1 product exchange, 2 fixed fee, 3 quoted by the talent.
REPLACE INTO recruit_strategy (recruit_strategy_id, fee_form, strategy_id, followers_low, followers_up, recruit_number,
  offer, t_offer, project_id, service_charge, max_offer, min_offer) VALUES
  (9301, 1, 1, 1000,   10000,  10, 0,      0,      '1000000101', 30.00, 0, 0),
  (9302, 2, 2, 10000,  100000, 10, 300.00, 345.00, '1000000101', 45.00, 0, 0),
  (9303, 2, 1, 5000,   50000,  6,  500.00, 575.00, '1000000102', 75.00, 0, 0),
  (9304, 3, 2, 50000,  500000, 4,  0,      0,      '1000000102', 0,     3000, 800),
  (9305, 2, 1, 2000,   30000,  8,  200.00, 230.00, '1000000103', 30.00, 0, 0);

-- The price list: service_rate in thousandths.
REPLACE INTO info_pricing_strategy (id, project_type, strategyId, fee_form, platform, fans_low, fans_up,
  service_charge, base_offer, status, service_rate, update_id, update_at, create_at) VALUES
  (9401, 1, 'XHS-EX-01', 1, 1, 0,     10000,   30.00, 0, 1, 0,   1, '2024-01-01 00:00:00', '2024-01-01 00:00:00'),
  (9402, 1, 'XHS-FX-01', 2, 1, 10000, 100000,  0,     0, 1, 150, 1, '2024-01-01 00:00:00', '2024-01-01 00:00:00'),
  (9403, 1, 'DY-FX-01',  2, 2, 0,     50000,   0,     0, 1, 150, 1, '2024-01-01 00:00:00', '2024-01-01 00:00:00'),
  (9404, 1, 'DY-QT-01',  3, 2, 50000, 1000000, 0,     0, 1, 200, 1, '2024-01-01 00:00:00', '2024-01-01 00:00:00'),
  (9405, 1, 'DP-FX-01',  2, 6, 0,     50000,   0,     0, 1, 150, 1, '2024-01-01 00:00:00', '2024-01-01 00:00:00'),
  (9406, 1, 'KS-FX-01',  2, 4, 0,     100000,  0,     0, 1, 120, 1, '2024-01-01 00:00:00', '2024-01-01 00:00:00');

-- ---------------------------------------------------------------- selections

REPLACE INTO brovvik_selection_info (selection_id, selection_name, enterprise_id, product_id, product_category,
  content_type, selection_status, status, task_mode, platform, sample_mode, product_url, sample_num, remain_num,
  commission_rate, estimated_cost, task_reward, sample_condition, reward_condition, settlement_amount, task_ddl,
  detail, product_snap, product_photo_snap, created_at, updated_at, submit_at, pass_at, pay_at, fail_reason, is_read,
  auto_task_id) VALUES
  ('2000000201', '轻果便携榨汁杯 快手带货', '100002', 9004, 5, 2, 6, 0, 1, 4, 2,
   'https://shop.example.com/item/9004', 50, 50, 15.00, 6000.00, 50.00, '快手粉丝 1000 以上', '月销 20 单以上', 0,
   '2030-08-31 23:59:59', '上架到快手小店橱窗，发布一条 15 秒以上的使用视频。',
   '{"product_id":9004,"product_name":"便携榨汁杯 无线充电款","product_price":159.00}',
   '[{"photo_url":"https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9004-main.jpg","symbol":1}]',
   '2024-04-01 10:00:00', '2024-04-01 10:00:00', '2024-04-01 11:00:00', '2024-04-02 10:00:00', '2024-04-02 12:00:00',
   0, 0, 1),
  ('2000000202', '悦颜氨基酸洁面 橱窗带货', '100001', 9005, 1, 2, 6, 0, 2, 4, 1,
   'https://shop.example.com/item/9005', 0, 0, 20.00, 3000.00, 30.00, '无门槛', '按实际销量阶梯奖励', 0,
   '2030-09-30 23:59:59', '加入橱窗即可推广，按销量阶梯发放奖励。',
   '{"product_id":9005,"product_name":"氨基酸洁面乳 120g","product_price":69.00}',
   '[{"photo_url":"https://brovik-static.oss-cn-shanghai.aliyuncs.com/product/9005-main.jpg","symbol":1}]',
   '2024-04-02 10:00:00', '2024-04-02 10:00:00', '2024-04-02 11:00:00', '2024-04-03 10:00:00', '2024-04-03 12:00:00',
   0, 0, 1);

REPLACE INTO brovvik_sec_brief (section_brief_id, file_url, file_uid, selection_id, created_at, file_name) VALUES
  (9501, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/brief/2000000201.pdf', 'b201', '2000000201', '2024-04-01 10:00:00', '带货说明.pdf'),
  (9502, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/brief/2000000202.pdf', 'b202', '2000000202', '2024-04-02 10:00:00', '推广要点.pdf');

REPLACE INTO brovvik_sec_example (example_id, file_url, file_uid, selection_id, created_at, file_name) VALUES
  (9601, 'https://brovik-static.oss-cn-shanghai.aliyuncs.com/example/2000000201.mp4', 'e201', '2000000201', '2024-04-01 10:00:00', '示例视频.mp4');

REPLACE INTO free_strategy (free_strategy_id, strategy_id, selection_id, fans_num, sale_num, strategy_status) VALUES
  (9701, 1, '2000000201', 1000,  0,  1),
  (9702, 2, '2000000201', 10000, 50, 1);

REPLACE INTO reward_strategy (reward_strategy_id, reward, sale_actual, per_reward, strategy_status, selection_id) VALUES
  (9801, 50.00,  20,  2.50, 1, '2000000201'),
  (9802, 30.00,  10,  3.00, 1, '2000000202'),
  (9803, 120.00, 50,  2.40, 1, '2000000202');
